#pragma once
#include <memory>

#include "remote/remote_events.hpp"

namespace qm::remote {

struct RemoteState;

// What the server's tasks hold of the application, copied into each of them:
// the remote-control state, which lives as long as the process, and the way
// to the pages.
struct ServerApp {
    RemoteState* state = nullptr;
    std::shared_ptr<RemoteEvents> events;
};

}  // namespace qm::remote
