#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/devices/device.hpp"

namespace qm::remote {

inline constexpr const char* kDevicesFile = "devices.json";
// Where a devices.json that could not be read as a device list is kept, so the
// save that follows does not destroy what a person may want to mend by hand.
inline constexpr const char* kInvalidDevicesFile = "devices.json.invalid";

// devices.json's layout: "[" then one indented object per device, two spaces
// before "{" and "}", four before each member, no line break after the final
// "]"; "[]" when there are none. Devices are written in the order given.
std::string encode_devices(const std::vector<Device>& devices);

// The devices of a devices.json text, in file order; nothing when the text is
// not exactly one JSON array of device records (object or array form, all six
// fields once each, unknown keys ignored), white space around it allowed.
std::optional<std::vector<Device>> parse_devices(std::string_view text);

// Reads `dir`/devices.json: its devices, or none when the folder or the file
// cannot be read or the file is invalid in any way. An invalid file is first
// copied to devices.json.invalid.
std::map<std::string, Device> read_device_file(const std::string& dir);

// Points the registry at `dir`/devices.json and replaces its devices by
// `devices`, without the refused ids.
void install_devices(DeviceRegistry& registry, const std::string& dir, std::map<std::string, Device> devices);

}  // namespace qm::remote
