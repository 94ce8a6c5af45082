#pragma once
#include <memory>
#include <string>

#include "common/keyed_hash.hpp"
#include "common/poison_mutex.hpp"

namespace qm::terminal {

struct Pane;  // completed by terminal/pane.hpp, which only the registry needs

// The terminal's share of the application state: the live panes by id, and the
// hand-off store of screens left by one window for another. Each map sits behind
// its own lock; there is no lock over both. Each map holds the only reference to
// its values.
struct PaneTable {
    PoisonMutex<KeyedMap<std::shared_ptr<Pane>>> panes;
    PoisonMutex<KeyedMap<std::string>> handoff;
};

}  // namespace qm::terminal
