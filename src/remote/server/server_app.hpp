#pragma once
#include <memory>

#include "port/app_handle.hpp"

namespace qm {
struct AppState;
}

namespace qm::remote {

struct RemoteState;

// What the server's tasks hold of the application, copied into each of them:
// the remote-control state and the application state with the pane registry,
// which both live as long as the process, and the way to the pages.
struct ServerApp {
    RemoteState* state = nullptr;
    port::AppHandle* events = nullptr;
    AppState* panes = nullptr;  // none: no pane can be reached
};

}  // namespace qm::remote
