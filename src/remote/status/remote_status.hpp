#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "port/app_handle.hpp"
#include "remote/devices/device.hpp"
#include "remote/remote_config.hpp"
#include "remote/sessions/active_session.hpp"

namespace qm::remote {

struct RemoteState;

struct PairingInfo {
    std::string code;
    std::uint64_t secondsLeft = 0;
    std::string payload;  // the pairing link shown as a QR code
};

// The one picture of the service the pages get: the result of the status
// commands and the payload of "remote-status-changed".
struct RemoteStatus {
    bool enabled = false;
    BindMode bind = BindMode::Lan;
    bool allowResize = true;
    std::uint16_t port = 8765;
    std::optional<std::string> host;
    std::string hostName;
    std::optional<std::string> fingerprint;
    std::vector<SessionInfo> sessions;
    std::vector<DeviceInfo> devices;
    std::optional<PairingInfo> pairing;
};

// Reads the state one part at a time, never two locks at once; a poisoned part
// reads as off or empty. Parts read one after the other may mix a moment
// before a change with one after it; the event of that change sets it right.
// Never fails.
RemoteStatus remote_status_snapshot(RemoteState& state);

// The JSON list of the devices, as the command remote_devices answers.
std::string device_infos_json(const std::vector<DeviceInfo>& devices);

// The JSON object, keys in field order, absent values as null.
std::string remote_status_json(const RemoteStatus& status);

// Sends a fresh snapshot to every window as "remote-status-changed" (a failed
// send is ignored) and returns it.
RemoteStatus emit_remote_status(port::AppHandle& events, RemoteState& state);

}  // namespace qm::remote
