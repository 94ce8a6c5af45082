#include "app/window_cleanup.hpp"

#include <memory>

#include "common/app_state.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {

void on_window_destroyed(host::AppHandle& app, const std::string& label, const host::WindowEvent& event) {
    if (event.kind != host::WindowEventKind::Destroyed) return;
    AppState* state = app.state<AppState>();
    if (!state) return;

    // A poisoned map keeps the window's watcher running; the roster step still runs.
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
    // Dropped outside the lock: ending the watcher may wait for the inotify
    // reader thread, and its debounce thread "qm-fs-watch" then ends by itself.
    removed.reset();

    remote::RemoteState* remote = app.state<remote::RemoteState>();
    if (!remote) return;
    // TODO(roster): withdraw the window's roster here, one lock at a time:
    //   auto counts = terminal::pane_chunk_counts(*state);   // pane-registry lock
    //   if (!counts) return;                                 // poisoned: roster stays
    //   remote::unpublish_window(*remote, label, *counts);   // roster lock, then publish
    // Neither call exists yet; they land with the pane registry and the roster.
    (void)remote;
}

}  // namespace qm::app
