#pragma once
#include "common/app_error.hpp"
#include "port/app_handle.hpp"
#include "remote/remote_config.hpp"
#include "remote/server/listener.hpp"
#include "remote/server_app.hpp"
#include "remote/status/remote_status.hpp"

namespace qm::remote {

struct RemoteState;

// The command remote_enable: switches off in full, then loads the identity and
// the devices, stores the configuration, starts the listener, stores the
// running server, writes "enable" and sends the status. A failure after the
// switch-off leaves remote control off (see each step for what it keeps).
// `start` is the listener; tests put a failing one in its place.
Result<RemoteStatus> enable_remote(const ServerApp& app, const RemoteConfig& config,
                                   const StartListener& start = start_listener);

// The command remote_disable: stops the server (its listening socket is closed
// before this returns), writes "disable" when one ran, drops the pairing code,
// ends every session, empties the published rosters and sends the status.
Result<RemoteStatus> disable_remote(port::AppHandle& events, RemoteState& state);

// "<dotted IPv4>:<port>", as the audit log writes an address.
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& address);

}  // namespace qm::remote
