#include "app/window_cleanup.hpp"

#include <memory>

#include "common/app_state.hpp"

namespace qm::app {

void on_window_destroyed(host::AppHandle& app, const std::string& label, const host::WindowEvent& event) {
    if (event.kind != host::WindowEventKind::Destroyed) return;
    AppState* state = app.state<AppState>();
    if (!state) return;

    std::shared_ptr<files::DirWatch> removed;
    {
        auto watchers = state->watchers.lock();
        if (!watchers.poisoned()) {
            auto it = watchers->find(label);
            if (it != watchers->end()) {
                removed = std::move(it->second);
                watchers->erase(it);
            }
        }
    }
    // Dropped outside the lock: ending the watcher waits for its handler.
    removed.reset();

    // The window's pane roster is withdrawn here once remote control publishes rosters.
}

}  // namespace qm::app
