/*
 * Fetches what command bodies need from the application and the request. A missing state is
 * answered here, so the caller must return without answering again.
 */
#include "app/commands.hpp"

namespace qm::app {

AppState* CommandContext::state() {
    AppState* s = app.state<AppState>();
    if (!s) reject("command " + name + " needs the managed state `state`, which is not registered");
    return s;
}

remote::RemoteState* CommandContext::remote() {
    remote::RemoteState* s = app.state<remote::RemoteState>();
    if (!s) reject("command " + name + " needs the managed state `remote`, which is not registered");
    return s;
}

// Leaves the request unanswered: an empty result means no channel reference or no channels.
std::optional<std::shared_ptr<port::Channel>> CommandContext::to_channel(const JsonValue& v) const {
    auto id = channel_reference_id(v);
    if (!id || !request.channels) return std::nullopt;
    return request.channels->bind(*id);
}

}  // namespace qm::app
