#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// "remote-pane-resized": a phone gave a pane's terminal this grid, and the
// window that shows the pane follows it. "remote-pane-released" (no size): the
// session of a phone that did so ended, and the window fits the pane to itself.
inline constexpr std::string_view kPaneResizedEvent = "remote-pane-resized";
inline constexpr std::string_view kPaneReleasedEvent = "remote-pane-released";
struct PaneSize {
    std::string paneId;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// The JSON objects, keys in field order, absent values written as null.
std::string remote_action_json(const RemoteAction& a);
std::string pairing_request_json(const PairingRequest& r);
std::string snapshot_request_json(const SnapshotRequest& r);
std::string pane_resized_json(const PaneSize& s);
std::string pane_released_json(const std::string& pane_id);

}  // namespace qm::remote
