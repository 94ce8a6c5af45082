#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "remote/device_label.hpp"

namespace qm::remote {

// A paired phone, as kept in devices.json (field order = key order there).
struct Device {
    std::string id;           // "dev-" + 16 lower-case hex digits
    std::string name;         // sanitised
    std::string platform;     // sanitised
    std::string tokenSha256;  // lower-case hex SHA-256 of the token's text
    std::uint64_t pairedAt = 0;
    std::uint64_t lastSeen = 0;
    bool operator==(const Device&) const = default;
};

// What the desktop may see of a device: everything but the token hash.
struct DeviceInfo {
    std::string id;
    std::string name;
    std::string platform;
    std::uint64_t pairedAt = 0;
    std::uint64_t lastSeen = 0;
    bool operator==(const DeviceInfo&) const = default;
};

DeviceInfo device_info_of(const Device& d);

// Stable sort, newest pairedAt first.
void sort_devices(std::vector<Device>& devices);

// The paired devices, behind the registry lock of the remote-control state.
struct DeviceRegistry {
    // devices.json; unset until the first switch-on, and saving is a no-op until then.
    std::optional<std::string> path;
    std::map<std::string, Device> devices;
    // Ids revoked while devices.json could not be written: the file on disk still
    // lists them, so a reload must not bring them back and they must not log in.
    // The first save that reaches the disk makes the file agree again.
    std::set<std::string> refused;
};

// Writes every device, newest first, over devices.json (temp file and rename).
// Call with the registry lock held.
VoidResult save_devices(DeviceRegistry& registry);

struct NewDevice {
    Device device;
    std::string token;  // handed once to the phone, never stored
};

// Creates a device with a fresh token and id, stores it and saves. On a failed
// save the device stays in memory and the error is returned.
Result<NewDevice> add_paired_device(DeviceRegistry& registry, std::string_view name, std::string_view platform,
                                    std::uint64_t now_unix);

// The device when `token` is its token (constant-time compare of the hashes);
// updates lastSeen and saves (a failed save is ignored).
std::optional<Device> authenticate_in(DeviceRegistry& registry, const std::string& id, std::string_view token,
                                      std::uint64_t now_unix);

struct Removal {
    bool removed = false;
    VoidResult saved = Unit{};  // the save's result when a device was removed
};

// Removes the device and saves; when the save fails, the id joins `refused`.
Removal remove_device(DeviceRegistry& registry, const std::string& id);

}  // namespace qm::remote
