#pragma once
// The changes to the service that every window hears of at once: each changes
// the state of a room (sessions, devices, pairing), writes its audit line and
// sends the fresh status. They sit beside the status they send, above the rooms,
// so that no room needs the status that gathers them.
#include <cstdint>
#include <memory>
#include <string>

#include "common/app_error.hpp"
#include "common/close_signal.hpp"
#include "port/app_handle.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/remote_status.hpp"

namespace qm::remote {

struct RemoteState;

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

// The command remote_revoke_device: removes the device, saves, closes its
// sessions, writes "revoke" and sends the status. When the save fails, the
// device is still gone from this run (its sessions closed, the line written,
// the status sent) and the save's error is returned.
Result<RemoteStatus> revoke_device(port::AppHandle& events, RemoteState& state, const std::string& device_id);

// The command remote_pairing_start: a new code replaces any open one (its
// misses forgotten); writes "pairing_start" and sends the status. Only while on.
Result<RemoteStatus> start_pairing(port::AppHandle& events, RemoteState& state);

// The command remote_pairing_cancel, on or off: drops the code, writes
// "pairing_cancel" (also when there was none) and sends the status.
Result<RemoteStatus> cancel_pairing(port::AppHandle& events, RemoteState& state);

}  // namespace qm::remote
