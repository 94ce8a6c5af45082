#pragma once
#include <memory>

#include "port/app_handle.hpp"

namespace qm::terminal {
// Only remote/server/remote_panes.cpp, the door into the panes, looks inside.
struct PaneTable;
}  // namespace qm::terminal

namespace qm::remote {

struct RemoteState;

// What the server's tasks hold of the application, copied into each of them:
// the remote-control state and the terminal's pane table, which both live as
// long as the process, and the host, their way to the pages.
struct ServerApp {
    RemoteState* state = nullptr;
    port::AppHandle* events = nullptr;
    terminal::PaneTable* panes = nullptr;  // none: no pane can be reached
};

}  // namespace qm::remote
