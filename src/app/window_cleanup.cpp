#include "app/window_cleanup.hpp"

#include <memory>

#include "app/app_state.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"
#include "terminal/pane_queries.hpp"

namespace qm::app {

void on_window_destroyed(port::AppHandle& app, const std::string& label, const host::WindowEvent& event) {
    if (event.kind != host::WindowEventKind::Destroyed) return;
    AppState* state = app.state<AppState>();
    if (!state) return;

    // A poisoned map keeps the window's watcher running; the roster step still runs.
    std::shared_ptr<files::DirWatch> removed;
    {
        auto watchers = state->watches.watchers.lock();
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
    // One lock at a time: the registry's for the counts, then the roster's.
    auto counts = terminal::pane_chunk_counts(state->panes);
    if (!counts) return;  // a poisoned registry: the roster stays published
    remote::unpublish_window(*remote, label, *counts);
}

}  // namespace qm::app
