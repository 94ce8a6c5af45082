#include "remote/sessions/sessions.hpp"

#include <algorithm>

#include "port/app_handle.hpp"
#include "remote/audit_log.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {
namespace {

std::string session_detail(std::uint64_t id) { return "session=" + std::to_string(id); }

}  // namespace

std::shared_ptr<async::CloseSignal> register_session(port::AppHandle& events, RemoteState& state, NewSession s) {
    auto close = std::make_shared<async::CloseSignal>();
    const std::string detail = s.device_name + " (" + s.device_id + ") from " + s.address;
    {
        auto sessions = state.sessions.lock();
        if (!sessions.poisoned())
            sessions->push_back(ActiveSession{std::move(s.device_id), std::move(s.device_name), std::move(s.address),
                                              s.id, s.connected_at, close});
    }
    append_audit_line(state, "connect", detail);
    emit_remote_status(events, state);
    return close;
}

void end_session(port::AppHandle& events, RemoteState& state, std::uint64_t id) {
    {
        auto sessions = state.sessions.lock();
        if (!sessions.poisoned())
            std::erase_if(*sessions, [id](const ActiveSession& s) { return s.id == id; });
    }
    append_audit_line(state, "disconnect", session_detail(id));
    emit_remote_status(events, state);
}

Result<RemoteStatus> disconnect_session(port::AppHandle& events, RemoteState& state, std::uint64_t id) {
    auto closed = close_sessions(state, [id](const ActiveSession& s) { return s.id == id; });
    if (!closed) return closed.error();
    append_audit_line(state, "disconnect", session_detail(id));
    return emit_remote_status(events, state);
}

Result<std::size_t> close_sessions(RemoteState& state, const std::function<bool(const ActiveSession&)>& which) {
    auto sessions = state.sessions.lock();
    if (sessions.poisoned()) return poisoned_lock_error(sessions);
    std::size_t closed = 0;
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
