#include "remote/pairing/pairing_commands.hpp"

#include "remote/audit_log.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {

Result<RemoteStatus> start_pairing(port::AppHandle& events, RemoteState& state) {
    if (!is_remote_enabled(state)) return AppError::remote("remote control is not enabled");
    {
        auto pairing = state.pairing.lock();
        if (pairing.poisoned()) return poisoned_lock_error(pairing);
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

PairingOutcome check_pairing_code(RemoteState& state, std::string_view submitted) {
    const auto now = state.tuning.steady_now();
    auto pairing = state.pairing.lock();
    if (pairing.poisoned()) return PairingOutcome::NoCode;
    return check_code(*pairing, submitted, now, state.tuning.pairing_lifetime);
}

std::optional<async::OneShotSender<bool>> take_pairing_request(RemoteState& state, std::uint64_t request_id) {
    auto pending = state.pending_pairings.lock();
    if (pending.poisoned()) return std::nullopt;
    auto node = pending->extract(request_id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void respond_pairing(RemoteState& state, std::uint64_t request_id, bool approve) {
    bool taken = false;
    if (auto answer = take_pairing_request(state, request_id)) taken = answer->send(approve);
    // An answer to a request nobody waits for any more (the phone gave up,
    // remote control went off) decides nothing, so it is not logged as a
    // decision.
    if (taken)
        append_audit_line(state, approve ? "pairing_approve" : "pairing_reject",
                          "request=" + std::to_string(request_id));
}

}  // namespace qm::remote
