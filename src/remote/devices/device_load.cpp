/*
 * Reads the device list from the private directory and installs it in the registry. Reading and
 * installing are separate steps, so a caller can do the file work before it takes the registry
 * lock. Parsing is all or nothing: one bad record rejects the whole list.
 */
#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "common/json_record.hpp"
#include "remote/devices/device_file.hpp"
#include "remote/remote_dir.hpp"
#include "remote/remote_files.hpp"

namespace qm::remote {
namespace {

// The reader fills d through the references given to it, and read then receives that same d as the
// result.
ReadResult<Device> read_device(const JsonValue& v) {
    Device d;
    return RecordReader("Device", DuplicateKeys::Reject)
        .required("id", d.id, read_text)
        .required("name", d.name, read_text)
        .required("platform", d.platform, read_text)
        .required("tokenSha256", d.tokenSha256, read_text)
        .required("pairedAt", d.pairedAt, read_u64)
        .required("lastSeen", d.lastSeen, read_u64)
        .read(v, d);
}

}  // namespace

std::optional<std::vector<Device>> parse_devices(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return std::nullopt;
    auto devices = read_list(*value, read_device);
    if (!devices) return std::nullopt;
    return std::move(*devices);
}

std::map<std::string, Device> read_device_file(const std::string& dir_path) {
    std::map<std::string, Device> out;
    auto dir = open_remote_dir(dir_path);
    if (!dir) return out;
    auto file = read_private_file(*dir, kDevicesFile);
    if (!file) return out;
    auto devices = parse_devices(file->bytes);
    if (!devices) {
        (void)write_private_file(*dir, kInvalidDevicesFile, file->bytes);
        return out;
    }
    for (Device& d : *devices) {
        // The id is copied before d is moved from. When two records share an id, the later one in
        // the file replaces the earlier.
        std::string id = d.id;
        out.insert_or_assign(std::move(id), std::move(d));
    }
    return out;
}

void install_devices(DeviceRegistry& registry, const std::string& dir, std::map<std::string, Device> devices) {
    // The file may still list ids whose revocation could not be saved, so they are dropped before
    // the new map becomes visible.
    for (const std::string& id : registry.refused) devices.erase(id);
    registry.path = dir + "/" + kDevicesFile;
    registry.devices = std::move(devices);
}

}  // namespace qm::remote
