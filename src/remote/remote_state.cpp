/*
 * Builds the service's state and answers short questions about it, each under one lock released on
 * return, so an answer may be out of date once the caller acts on it.
 */
#include "remote/remote_state.hpp"

#include "remote/remote_dir.hpp"

namespace qm::remote {

std::unique_ptr<RemoteState> remote_state_new() {
    return std::make_unique<RemoteState>(remote_dir_from_environment(), RemoteTuning::standard());
}

bool is_remote_enabled(RemoteState& state) {
    auto server = state.server.lock();
    return !server.poisoned() && server->has_value();
}

bool is_current_server(RemoteState& state, std::uint64_t generation) {
    auto server = state.server.lock();
    // After an off and on, a connection of generation 1 finds generation 2 here and gets false.
    return !server.poisoned() && server->has_value() && (*server)->generation == generation;
}

RemoteConfig current_remote_config(RemoteState& state) {
    auto config = state.config.lock();
    if (config.poisoned()) return RemoteConfig{};
    return *config;
}

}  // namespace qm::remote
