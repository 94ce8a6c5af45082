#pragma once
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/close_signal.hpp"
#include "port/app_handle.hpp"
#include "remote/sessions/active_session.hpp"
#include "remote/status/remote_status.hpp"

namespace qm::remote {

struct RemoteState;

// What a session knows of itself once its "welcome" is sent.
struct NewSession {
    std::string device_id;
    std::string device_name;
    std::string address;
    std::uint64_t id = 0;
    std::uint64_t connected_at = 0;
};

// Lists the session (unless the sessions lock is poisoned), writes "connect",
// sends the status, and gives the session its close signal.
std::shared_ptr<async::CloseSignal> register_session(port::AppHandle& events, RemoteState& state, NewSession session);

// Called by a session when it ends, however it ends: drops its entry if still
// listed, writes "disconnect" and sends the status.
void end_session(port::AppHandle& events, RemoteState& state, std::uint64_t id);

// The desktop closes a session: raises its signal and drops its entry, writes
// "disconnect" (also for an id nobody has) and sends and returns the status.
// The session writes its own "disconnect" line when it then ends.
Result<RemoteStatus> disconnect_session(port::AppHandle& events, RemoteState& state, std::uint64_t id);

// Raises the signal of, and drops, every listed session that `which` picks;
// how many. For revoking a device and switching off.
Result<std::size_t> close_sessions(RemoteState& state, const std::function<bool(const ActiveSession&)>& which);

// Authenticated sessions only; 0 when the lock is poisoned.
std::size_t session_count(RemoteState& state);

std::vector<SessionInfo> session_infos(const std::vector<ActiveSession>& sessions);

// Counts a connection attempt from `address`; false when it is refused (also
// when the limiter's lock is poisoned).
bool check_rate_limit(RemoteState& state, const boost::asio::ip::address& address);

}  // namespace qm::remote
