/*
 * Applies changes to sessions, devices and pairing and announces them. Each operation edits its
 * part in a scope that ends before the status is sent, because the snapshot behind that status
 * takes the same locks again. The audit line is written between the two. An operation that can
 * fail on a poisoned lock returns the error at that point, before its audit line.
 */
#include "remote/status/status_changes.hpp"

#include <algorithm>

#include "remote/audit_log.hpp"
#include "remote/devices/device_registry.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/pairing/pairing.hpp"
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
        // Finding no entry is normal here: disconnect_session and revoke_device drop it before the
        // session itself ends.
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

Result<RemoteStatus> revoke_device(port::AppHandle& events, RemoteState& state, const std::string& device_id) {
    load_device_registry_once(state);
    Removal removal;
    {
        auto registry = state.device_registry.lock();
        if (registry.poisoned()) return poisoned_lock_error(registry);
        removal = remove_device(*registry, device_id);
    }
    // An id that was not in the registry closes no session and writes no line, but the status is
    // still sent.
    if (removal.removed) {
        auto closed = close_sessions(state, [&](const ActiveSession& s) { return s.device_id == device_id; });
        if (!closed) return closed.error();
        append_audit_line(state, "revoke", device_id);
    }
    RemoteStatus status = emit_remote_status(events, state);
    // Checked last, so that a failed save does not keep the windows from hearing of the removal.
    if (!removal.saved) return removal.saved.error();
    return status;
}

Result<RemoteStatus> start_pairing(port::AppHandle& events, RemoteState& state) {
    if (!is_remote_enabled(state)) return AppError::remote("remote control is not enabled");
    {
        auto pairing = state.pairing.lock();
        if (pairing.poisoned()) return poisoned_lock_error(pairing);
        // Made before the old code is overwritten: if the generator fails, a pairing that was
        // already open stays as it was.
        auto code = new_pairing_code();
        if (!code) return AppError::remote("the random generator failed");
        *pairing = PairingCode{std::move(*code), state.tuning.steady_now(), 0};
    }
    append_audit_line(state, "pairing_start", "");
    return emit_remote_status(events, state);
}

Result<RemoteStatus> cancel_pairing(port::AppHandle& events, RemoteState& state) {
    {
        auto pairing = state.pairing.lock();
        if (pairing.poisoned()) return poisoned_lock_error(pairing);
        pairing->reset();
    }
    append_audit_line(state, "pairing_cancel", "");
    return emit_remote_status(events, state);
}

}  // namespace qm::remote
