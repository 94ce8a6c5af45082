/*
 * Maps each refusal code to the fixed text that clients receive.
 */
#include "remote/remote_error_code.hpp"

namespace qm::remote {

std::string_view remote_error_code_text(RemoteErrorCode code) {
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new code that has no text yet. A value outside the enumeration, possible only through a
    // cast, would reach the last return.
    switch (code) {
        case RemoteErrorCode::ProtoMismatch: return "proto_mismatch";
        case RemoteErrorCode::Unauthorized: return "unauthorized";
        case RemoteErrorCode::PairingExpired: return "pairing_expired";
        case RemoteErrorCode::PairingRejected: return "pairing_rejected";
        case RemoteErrorCode::RateLimited: return "rate_limited";
        case RemoteErrorCode::UnknownPane: return "unknown_pane";
        case RemoteErrorCode::NotPermitted: return "not_permitted";
        case RemoteErrorCode::NoWindow: return "no_window";
        case RemoteErrorCode::ProtoError: return "proto_error";
        case RemoteErrorCode::ServerDisabled: return "server_disabled";
    }
    return "proto_error";  // not reached: every code is listed above
}

}  // namespace qm::remote
