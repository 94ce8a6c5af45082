#pragma once
// The bodies of "fs_watch", "fs_watch_dirs" and "fs_unwatch". A window's label
// keys its one `DirWatch` in the `watchers` map; each answers null on success.
#include <memory>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "files/dir_watch.hpp"
#include "files/watch_table.hpp"
#include "port/channel.hpp"

namespace qm::files {

// Creates the window's watcher, replacing an earlier one, which is dropped
// after the lock is released.
VoidResult fs_watch(WatchTable& state, const std::string& label, std::shared_ptr<port::Channel> on_change,
                    const WatcherFactory& make_watcher);
VoidResult fs_watch(WatchTable& state, const std::string& label, std::shared_ptr<port::Channel> on_change);

// Makes `dirs` the window's whole watched set; does nothing (and remembers
// nothing) for a window without a watcher. Holds the `watchers` lock throughout,
// so every window's watch commands wait for the registrations. The answer is the
// strings left unwatched by the system's limit of watches (see set_watched_dirs).
Result<std::vector<std::string>> fs_watch_dirs(WatchTable& state, const std::string& label,
                                               const std::vector<std::string>& dirs);

// Removes the window's watcher, if any, and drops it after the lock is released.
VoidResult fs_unwatch(WatchTable& state, const std::string& label);

}  // namespace qm::files
