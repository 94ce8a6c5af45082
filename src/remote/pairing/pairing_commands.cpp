#include "remote/pairing/pairing_commands.hpp"

#include "remote/audit_log.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {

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
