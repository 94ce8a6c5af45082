#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "files/dir_watch_handler.hpp"
#include "port/channel.hpp"
#include "platform/inotify/dir_watcher.hpp"

namespace qm::files {

// Makes the platform watcher around a window's handler.
using WatcherFactory = std::function<std::variant<std::unique_ptr<platform::DirWatcher>, platform::WatchError>(
    std::shared_ptr<platform::WatchHandler>)>;

// The watching state of one window, owned by the `watchers` map under its label.
struct DirWatch {
    // Owns the handler and with it the only sender to the debounce thread, which
    // therefore ends once the watcher is gone.
    std::unique_ptr<platform::DirWatcher> watcher;
    // Every string of the latest list, registered or not; shared with the handler.
    SharedDirMap dirs;
    // The normalised paths whose registration succeeded.
    std::unordered_set<std::string> watched;
};

// A new watcher with nothing watched, and its running debounce thread "qm-fs-watch"
// (detached, never joined). Fails with Watch when the platform watcher cannot be
// made, with Io when the thread cannot be started.
Result<std::shared_ptr<DirWatch>> create_dir_watcher(std::shared_ptr<port::Channel> on_change,
                                                     const WatcherFactory& make_watcher);
Result<std::shared_ptr<DirWatch>> create_dir_watcher(std::shared_ptr<port::Channel> on_change);

// Makes `strings` the whole watched set. Entries already registered are left
// alone; one that cannot be registered is skipped and tried again by every later
// call that still lists it. Of strings with the same normal form the later one is
// kept. No request is made while the map's lock is held: the handler takes that
// lock on the watcher's thread. The answer lists the strings, as given, left
// unwatched because the system's limit of watches is reached: their folders
// would silently stop updating, which the page shows. Other refusals (a folder
// that went) are not listed.
Result<std::vector<std::string>> set_watched_dirs(DirWatch& dw, const std::vector<std::string>& strings);

}  // namespace qm::files
