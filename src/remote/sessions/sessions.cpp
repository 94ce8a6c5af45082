/*
 * Closes, counts and lists the sessions kept in the shared state, and asks its rate limiter about
 * new connections, with each access to that state made under the lock of the part it touches.
 */
#include "remote/sessions/sessions.hpp"

#include <algorithm>

#include "remote/remote_state.hpp"

namespace qm::remote {

Result<std::size_t> close_sessions(RemoteState& state, const std::function<bool(const ActiveSession&)>& which) {
    auto sessions = state.sessions.lock();
    if (sessions.poisoned()) return poisoned_lock_error(sessions);
    std::size_t closed = 0;
    // `which` runs once for each entry while the sessions lock is held, so it must not lock the
    // sessions itself. With three entries of which two match, two are dropped and `closed` ends at
    // 2.
    std::erase_if(*sessions, [&](const ActiveSession& s) {
        if (!which(s)) return false;
        if (s.close) s.close->raise();
        ++closed;
        return true;
    });
    return closed;
}

std::size_t session_count(RemoteState& state) {
    auto sessions = state.sessions.lock();
    return sessions.poisoned() ? 0 : sessions->size();
}

std::vector<SessionInfo> session_infos(const std::vector<ActiveSession>& sessions) {
    std::vector<SessionInfo> out;
    out.reserve(sessions.size());
    for (const auto& s : sessions) out.push_back(SessionInfo{s.id, s.device_id, s.device_name, s.address, s.connected_at});
    return out;
}

bool check_rate_limit(RemoteState& state, const boost::asio::ip::address& address) {
    const auto now = state.tuning.steady_now();
    auto limiter = state.rate_limiter.lock();
    if (limiter.poisoned()) return false;
    return limiter->check(address, now);
}

}  // namespace qm::remote
