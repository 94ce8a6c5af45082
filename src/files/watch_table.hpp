#pragma once
#include <memory>

#include "common/keyed_hash.hpp"
#include "common/poison_mutex.hpp"

namespace qm::files {

struct DirWatch;  // completed by files/dir_watch.hpp

// The files subsystem's share of the application state: each window's directory
// watcher by window label, behind one lock. The map holds the only reference.
struct WatchTable {
    PoisonMutex<KeyedMap<std::shared_ptr<DirWatch>>> watchers;
};

}  // namespace qm::files
