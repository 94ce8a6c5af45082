#pragma once
#include <memory>
#include <string>

#include "common/keyed_hash.hpp"
#include "common/poison_mutex.hpp"

namespace qm {

namespace terminal {
struct Pane;  // completed by the pane registry
}
namespace files {
struct DirWatch;  // completed by directory watching
}

// The application state shared by every window, command and background task.
// Each map sits behind its own lock; there is no lock over the whole record.
// Values are held by pointer so that their types stay with their subsystems;
// each map holds the only reference to its values.
struct AppState {
    PoisonMutex<KeyedMap<std::shared_ptr<terminal::Pane>>> panes;
    PoisonMutex<KeyedMap<std::string>> handoff;
    PoisonMutex<KeyedMap<std::shared_ptr<files::DirWatch>>> watchers;
};

}  // namespace qm
