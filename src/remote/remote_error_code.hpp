#pragma once
#include <string_view>

namespace qm::remote {

// Why the server refused or failed a client's request, sent as the "code" of an
// "error" message. Each sender supplies its own message text.
enum class RemoteErrorCode {
    ProtoMismatch,    // "hello" or "pair" with a protocol other than 1
    Unauthorized,     // another message before authentication
    PairingExpired,   // "pair" while no pairing code is active
    PairingRejected,  // a wrong pairing code, or the desktop user refused
    RateLimited,      // too many wrong pairing codes
    UnknownPane,      // no such pane, not subscribed, or the pane cannot be reached
    NotPermitted,     // beyond the subscription limit, or resizing is off
    NoWindow,         // no desktop window can carry out a pane request
    ProtoError,       // input that breaks the protocol
    ServerDisabled,   // remote control is turned off
};

// The wire text of a code: "proto_mismatch", "unauthorized", ...
std::string_view remote_error_code_text(RemoteErrorCode code);

}  // namespace qm::remote
