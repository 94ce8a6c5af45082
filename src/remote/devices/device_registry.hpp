#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "remote/devices/device.hpp"
#include "remote/devices/device_label.hpp"

namespace qm::remote {

DeviceInfo device_info_of(const Device& d);

// Stable sort, newest pairedAt first.
void sort_devices(std::vector<Device>& devices);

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
