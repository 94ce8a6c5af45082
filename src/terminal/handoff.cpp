/*
 * Keeps texts by pane id in the pane table, where one call leaves a text and a later one takes it
 * out, each under the store's lock.
 */
#include "terminal/handoff.hpp"

namespace qm::terminal {

VoidResult stash_handoff(PaneTable& state, const std::string& pane_id, std::string data) {
    auto store = state.handoff.lock();
    if (store.poisoned()) return AppError::state_lock_poisoned();
    store->insert_or_assign(pane_id, std::move(data));
    return Unit{};
}

Result<std::optional<std::string>> take_handoff(PaneTable& state, const std::string& pane_id) {
    std::optional<std::string> taken;
    {
        auto store = state.handoff.lock();
        if (store.poisoned()) return AppError::state_lock_poisoned();
        auto it = store->find(pane_id);
        if (it != store->end()) {
            // Moved out before the erase destroys the entry; a second take for the same id then
            // finds nothing.
            taken = std::move(it->second);
            store->erase(it);
        }
    }
    return taken;
}

}  // namespace qm::terminal
