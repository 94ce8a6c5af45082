#pragma once
#include <memory>
#include <string>

namespace qm::remote {

// The remote-control state: one instance, registered at start-up. Start-up only
// works out where its files live; enabling creates and reads them.
struct RemoteState {
    std::string folder;
};

// Makes the state with remote control off. Touches no disk.
std::unique_ptr<RemoteState> remote_state_new();

// The folder of the remote-control files: "quillmere/remote" inside the user's
// configuration folder, or nothing when no private folder can be found.
std::string remote_folder();

}  // namespace qm::remote
