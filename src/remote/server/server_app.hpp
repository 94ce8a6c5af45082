#pragma once
#include <memory>

#include "remote/remote_events.hpp"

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
    std::shared_ptr<RemoteEvents> events;
    AppState* panes = nullptr;  // none: no pane can be reached
};

}  // namespace qm::remote
