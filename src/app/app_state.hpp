#pragma once
#include "files/watch_table.hpp"
#include "terminal/pane_table.hpp"

namespace qm::app {

// The application state shared by every window, command and background task:
// each subsystem's own table, managed as one value. The remote-control state
// is managed on its own.
struct AppState {
    terminal::PaneTable panes;
    files::WatchTable watches;
};

}  // namespace qm::app
