/*
 * Fills the registry from the device list on disk, treating an unreadable or invalid file as an
 * empty list.
 */
#include "remote/device_file.hpp"
#include "remote/remote_files.hpp"

namespace qm::remote {

std::map<std::string, Device> read_device_file(const std::string& dir) {
    std::map<std::string, Device> out;
    auto file = read_remote_file(dir, kDevicesFile);
    if (!file) return out;
    auto devices = parse_devices(file->bytes);
    if (!devices) {
        (void)write_remote_file(dir, kInvalidDevicesFile, file->bytes);
        return out;
    }
    for (Device& d : *devices) {
        // Copied first, since d is moved from in the same call; with a repeated id the later
        // record wins.
        std::string id = d.id;
        out.insert_or_assign(std::move(id), std::move(d));
    }
    return out;
}

void reload_registry(DeviceRegistry& registry, const std::string& dir) {
    auto devices = read_device_file(dir);
    // Revoked ids may still be in the file.
    for (const std::string& id : registry.refused) devices.erase(id);
    registry.path = dir + "/" + kDevicesFile;
    registry.devices = std::move(devices);
}

}  // namespace qm::remote
