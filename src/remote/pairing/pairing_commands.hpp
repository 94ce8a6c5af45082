#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/app_error.hpp"
#include "common/oneshot.hpp"
#include "port/app_handle.hpp"
#include "remote/pairing/pairing.hpp"
#include "remote/status/remote_status.hpp"

namespace qm::remote {

struct RemoteState;

// The command remote_pairing_start: a new code replaces any open one (its
// misses forgotten); writes "pairing_start" and sends the status. Only while on.
Result<RemoteStatus> start_pairing(port::AppHandle& events, RemoteState& state);

// The command remote_pairing_cancel, on or off: drops the code, writes
// "pairing_cancel" (also when there was none) and sends the status.
Result<RemoteStatus> cancel_pairing(port::AppHandle& events, RemoteState& state);

// A phone's "pair": checks the code as typed; NoCode also on a poisoned lock.
PairingOutcome check_pairing_code(RemoteState& state, std::string_view submitted);

// Takes the waiting session's answer channel out of the pending table.
std::optional<async::OneShotSender<bool>> take_pairing_request(RemoteState& state, std::uint64_t request_id);

// The command remote_pairing_respond: hands the desktop's answer to the session
// waiting under that id, if any, and writes "pairing_approve" or
// "pairing_reject" either way. Never fails and sends no status.
void respond_pairing(RemoteState& state, std::uint64_t request_id, bool approve);

}  // namespace qm::remote
