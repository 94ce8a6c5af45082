#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "remote/devices/device.hpp"
#include "remote/devices/device_registry.hpp"

namespace qm::remote {

struct RemoteState;

// A switch-on's step: the registry becomes what devices.json holds (nothing when
// it is missing or invalid). Fails only on a poisoned registry lock.
VoidResult load_device_registry(RemoteState& state);

// Loads the registry from devices.json unless it was loaded already, so the
// paired devices can be listed and revoked before the first switch-on, and a
// lost phone is shut out without opening the port it could use.
void load_device_registry_once(RemoteState& state);

// After the desktop approved a pairing: stores a new device, saves, writes
// "pair", and gives the device with its token. A failed save is returned (the
// device stays in memory, no audit line).
Result<NewDevice> register_paired_device(RemoteState& state, std::string_view name, std::string_view platform);

// A "hello": the device when the token is its own; lastSeen is updated and saved.
std::optional<Device> authenticate_device(RemoteState& state, const std::string& device_id, std::string_view token);

}  // namespace qm::remote
