#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_config.hpp"

namespace qm::remote {

struct RemoteState;
class RemoteEvents;

struct SessionInfo {
    std::uint64_t id = 0;
    std::string deviceId;
    std::string deviceName;
    std::string address;
    std::uint64_t connectedAt = 0;

    bool operator==(const SessionInfo&) const = default;
};

struct DeviceInfo {
    std::string id;
    std::string name;
    std::string platform;
    std::uint64_t pairedAt = 0;
    std::uint64_t lastSeen = 0;
};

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
// reads as off or empty. Never fails.
//
// This covers the configuration, the running server and the sessions. The
// machine's name, the address a phone should dial on the local network, the
// fingerprint, the devices and the pairing come with the identity, device and
// pairing parts of the service; until then they read as unknown or empty.
RemoteStatus remote_status_snapshot(RemoteState& state);

// The JSON object, keys in field order, absent values as null.
std::string remote_status_json(const RemoteStatus& status);

// Sends a fresh snapshot to every window as "remote-status-changed" (a failed
// send is ignored) and returns it.
RemoteStatus emit_remote_status(RemoteEvents& events, RemoteState& state);

}  // namespace qm::remote
