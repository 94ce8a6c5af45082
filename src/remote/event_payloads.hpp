#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qm::remote {

// "remote-action": what a window is asked to do for a phone.
struct RemoteAction {
    std::string windowLabel;
    std::string action;                 // "create_pane" or "close_pane"
    std::optional<std::string> paneId;  // the pane to close; none for "create_pane"
    std::optional<std::string> cwd;     // where a new pane starts, when known
    // For "create_pane": the id the page answers with ("remote_pane_created").
    std::optional<std::uint64_t> requestId;
};

// "remote-pairing-request": a phone whose code was accepted waits for the desktop's yes or no.
struct PairingRequest {
    std::uint64_t requestId = 0;
    std::string deviceName;
    std::string platform;
    std::string address;
};

// "remote-snapshot-request": a window is asked for a pane's screen.
struct SnapshotRequest {
    std::string windowLabel;
    std::uint64_t requestId = 0;
    std::string paneId;
};

// The JSON objects, keys in field order, absent values written as null.
std::string remote_action_json(const RemoteAction& a);
std::string pairing_request_json(const PairingRequest& r);
std::string snapshot_request_json(const SnapshotRequest& r);

}  // namespace qm::remote
