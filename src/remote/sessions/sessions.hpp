#pragma once
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "common/close_signal.hpp"
#include "remote/sessions/active_session.hpp"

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
