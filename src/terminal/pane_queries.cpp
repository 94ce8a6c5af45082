#include "terminal/pane_queries.hpp"

#include "terminal/pane.hpp"

namespace qm::terminal {

Result<KeyedMap<std::uint64_t>> pane_chunk_counts(PaneTable& state) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    KeyedMap<std::uint64_t> counts;
    counts.reserve(panes->size());
    for (const auto& [id, pane] : *panes) counts.emplace(id, pane->output->chunks());
    return counts;
}

Result<std::optional<OutputSubscription>> subscribe_pane_output(PaneTable& state, const std::string& pane_id) {
    auto panes = state.panes.lock();
    if (panes.poisoned()) return AppError::state_lock_poisoned();
    auto it = panes->find(pane_id);
    if (it == panes->end()) return std::optional<OutputSubscription>{};
    OutputSink& sink = *it->second->output;
    // The receiver first, then the count: a push counts before it looks for
    // receivers, so no chunk counted after `seq` can miss this receiver.
    BroadcastReceiver<Chunk> rx = sink.subscribe();
    const std::uint64_t seq = sink.chunks();
    return std::optional<OutputSubscription>{OutputSubscription{std::move(rx), seq}};
}

}  // namespace qm::terminal
