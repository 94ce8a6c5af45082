#pragma once
#include <memory>
#include <variant>

#include "platform/inotify/dir_watcher.hpp"

namespace qm::platform {

// A window's watcher over the process's one inotify instance. Each requested
// directory gets one watch of its own, without recursion: a change below it is
// seen only when the folder it happens in is requested as well.
std::variant<std::unique_ptr<DirWatcher>, WatchError> create_inotify_watcher(std::shared_ptr<WatchHandler> handler);

}  // namespace qm::platform
