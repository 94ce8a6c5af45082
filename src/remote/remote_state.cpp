#include "remote/remote_state.hpp"

#include "platform/known_folders.hpp"

namespace qm::remote {

std::string remote_folder() {
    auto config = platform::xdg_config_home();
    if (!config) return {};
    return *config + "/quillmere/remote";
}

std::unique_ptr<RemoteState> remote_state_new() {
    auto state = std::make_unique<RemoteState>();
    state->folder = remote_folder();
    return state;
}

}  // namespace qm::remote
