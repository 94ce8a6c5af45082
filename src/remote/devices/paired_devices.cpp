/*
 * Connects the registry functions to the shared remote state, supplying the lock, the current time
 * and the audit log. Each function checks for a poisoned lock before it touches the registry.
 */
#include "remote/devices/paired_devices.hpp"

#include "remote/audit_log.hpp"
#include "remote/devices/device_file.hpp"
#include "remote/remote_state.hpp"
#include "remote/unix_time.hpp"

namespace qm::remote {

VoidResult load_device_registry(RemoteState& state) {
    // The file is read before the lock is taken; only the swap happens under it.
    std::map<std::string, Device> devices;
    if (state.remote_dir) devices = read_device_file(*state.remote_dir);
    auto registry = state.device_registry.lock();
    if (registry.poisoned()) return poisoned_lock_error(registry);
    if (state.remote_dir) {
        install_devices(*registry, *state.remote_dir, std::move(devices));
    } else {
        // With no directory there is nowhere to save; an unset path turns later saves into no-ops.
        registry->path.reset();
        registry->devices.clear();
    }
    return Unit{};
}

void load_device_registry_once(RemoteState& state) {
    {
        // The inner scope releases the lock before load_device_registry, which takes it again
        // itself. A set path is the sign of an earlier load.
        auto registry = state.device_registry.lock();
        if (registry.poisoned() || registry->path) return;
    }
    (void)load_device_registry(state);
}

Result<NewDevice> register_paired_device(RemoteState& state, std::string_view name, std::string_view platform) {
    const std::uint64_t now = unix_seconds(state.tuning.system_now());
    // Only a starting value, so the result can outlive the locked scope; add_paired_device
    // replaces it.
    Result<NewDevice> made = AppError::state_lock_poisoned();
    {
        auto registry = state.device_registry.lock();
        if (registry.poisoned()) return poisoned_lock_error(registry);
        made = add_paired_device(*registry, name, platform, now);
    }
    if (!made) return made;
    // Written after the lock is released, so other registry users do not wait for the log. Only
    // the name and id go in, not the token.
    append_audit_line(state, "pair", made->device.name + " (" + made->device.id + ")");
    return made;
}

std::optional<Device> authenticate_device(RemoteState& state, const std::string& device_id, std::string_view token) {
    const std::uint64_t now = unix_seconds(state.tuning.system_now());
    // Held until return, as authenticate_in both changes lastSeen and saves the registry.
    auto registry = state.device_registry.lock();
    if (registry.poisoned()) return std::nullopt;
    return authenticate_in(*registry, device_id, token, now);
}

}  // namespace qm::remote
