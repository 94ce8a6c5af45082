/*
 * Keeps one directory watcher per window label in a map shared by all windows, and replaces,
 * updates or removes it under the map's lock. A new watcher is built before the lock is taken, and
 * an old one is destroyed after it is released. A poisoned lock makes each command answer with an
 * error.
 */
#include "files/watch_commands.hpp"

#include <utility>

#include "platform/inotify/inotify_watcher.hpp"

namespace qm::files {

VoidResult fs_watch(WatchTable& state, const std::string& label, std::shared_ptr<port::Channel> on_change,
                    const WatcherFactory& make_watcher) {
    // Created first, so that a failure here returns with the label's earlier watcher still in
    // place.
    auto created = create_dir_watcher(std::move(on_change), make_watcher);
    if (!created) return created.error();
    std::shared_ptr<DirWatch> replaced;
    {
        auto watchers = state.watchers.lock();
        if (watchers.poisoned()) {
            watchers.unlock();
            created.value().reset();
            return AppError::state_lock_poisoned();
        }
        // A new label gets an empty slot, so `replaced` is null and its reset does nothing.
        auto& slot = (*watchers)[label];
        replaced = std::exchange(slot, std::move(created.value()));
    }
    // Dropping a watcher may close the inotify instance and wait for its reader
    // thread: never under the lock.
    replaced.reset();
    return Unit{};
}

VoidResult fs_watch(WatchTable& state, const std::string& label, std::shared_ptr<port::Channel> on_change) {
    return fs_watch(state, label, std::move(on_change), platform::create_inotify_watcher);
}

Result<std::vector<std::string>> fs_watch_dirs(WatchTable& state, const std::string& label,
                                               const std::vector<std::string>& dirs) {
    auto watchers = state.watchers.lock();
    if (watchers.poisoned()) return AppError::state_lock_poisoned();
    auto it = watchers->find(label);
    if (it == watchers->end()) return std::vector<std::string>();
    return set_watched_dirs(*it->second, dirs);
}

VoidResult fs_unwatch(WatchTable& state, const std::string& label) {
    std::shared_ptr<DirWatch> removed;
    {
        auto watchers = state.watchers.lock();
        if (watchers.poisoned()) return AppError::state_lock_poisoned();
        auto it = watchers->find(label);
        if (it == watchers->end()) return Unit{};
        // Moved out before the erase, which would otherwise destroy the watcher under the lock.
        removed = std::move(it->second);
        watchers->erase(it);
    }
    removed.reset();
    return Unit{};
}

}  // namespace qm::files
