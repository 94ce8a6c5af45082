#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/app_error.hpp"
#include "common/oneshot.hpp"
#include "remote/pairing/pairing.hpp"

namespace qm::remote {

struct RemoteState;

// A phone's "pair": checks the code as typed; NoCode also on a poisoned lock.
PairingOutcome check_pairing_code(RemoteState& state, std::string_view submitted);

// Takes the waiting session's answer channel out of the pending table.
std::optional<async::OneShotSender<bool>> take_pairing_request(RemoteState& state, std::uint64_t request_id);

// The command remote_pairing_respond: hands the desktop's answer to the session
// waiting under that id, if any, and writes "pairing_approve" or
// "pairing_reject" either way. Never fails and sends no status.
void respond_pairing(RemoteState& state, std::uint64_t request_id, bool approve);

}  // namespace qm::remote
