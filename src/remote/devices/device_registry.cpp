/*
 * Keeps the paired devices in memory and mirrors each change to disk. Adding, logging in and
 * removing all edit the map first and then call save_devices, which rewrites the whole file. The
 * functions take no lock themselves, so the caller must hold the registry lock across each call.
 * The refused set links a failed removal to later logins and reloads, until a write succeeds.
 */
#include "remote/devices/device_registry.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "common/base64.hpp"
#include "platform/random.hpp"
#include "remote/byte_text.hpp"
#include "remote/crypto/sha256.hpp"
#include "remote/devices/device_file.hpp"
#include "remote/remote_dir.hpp"

namespace qm::remote {
namespace {

constexpr std::size_t kTokenBytes = 32;  // 43 characters of base64url
// Eight bytes give the 16 hexadecimal digits after "dev-".
constexpr std::size_t kIdBytes = 8;

// "/a/devices.json" splits into "/a" and "devices.json", "/devices.json" into "/" and
// "devices.json", and a bare name is placed in ".".
std::pair<std::string, std::string> split_path(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

DeviceInfo device_info_of(const Device& d) { return {d.id, d.name, d.platform, d.pairedAt, d.lastSeen}; }

void sort_devices(std::vector<Device>& devices) {
    // Devices with equal times keep the order they came in, which in save_devices is the map's
    // order by id.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const Device& a, const Device& b) { return a.pairedAt > b.pairedAt; });
}

VoidResult save_devices(DeviceRegistry& registry) {
    // This success writes nothing, so it leaves the refused ids in place.
    if (!registry.path) return Unit{};
    std::vector<Device> devices;
    devices.reserve(registry.devices.size());
    for (const auto& [id, d] : registry.devices) devices.push_back(d);
    sort_devices(devices);
    auto [dir_path, name] = split_path(*registry.path);
    auto dir = open_remote_dir(dir_path);
    if (!dir) return dir.error();
    auto written = write_private_file(*dir, name, encode_devices(devices));
    // The file now holds just the devices in memory, so the revoked ids are gone from it and need
    // no separate record.
    if (written) registry.refused.clear();
    return written;
}

Result<NewDevice> add_paired_device(DeviceRegistry& registry, std::string_view name, std::string_view platform,
                                    std::uint64_t now_unix) {
    std::uint8_t token_bytes[kTokenBytes];
    std::uint8_t id_bytes[kIdBytes];
    if (!platform::fill_random(token_bytes) || !platform::fill_random(id_bytes))
        return AppError::remote("the random generator failed");
    NewDevice made;
    made.token = base64url_encode(token_bytes);
    // The token could be rebuilt from these raw bytes, so they are wiped once encoded.
    OPENSSL_cleanse(token_bytes, sizeof token_bytes);
    Device& d = made.device;
    d.id = "dev-" + hex_lower(id_bytes);
    d.name = sanitize_device_label(name);
    d.platform = sanitize_device_label(platform);
    // The hash covers the 43-character text, not the 32 raw bytes; authenticate_in hashes the text
    // it is given in the same way.
    d.tokenSha256 = hex_lower(sha256_digest(made.token));
    d.pairedAt = now_unix;
    d.lastSeen = now_unix;
    registry.devices.insert_or_assign(d.id, d);
    if (auto saved = save_devices(registry); !saved) return saved.error();
    return made;
}

std::optional<Device> authenticate_in(DeviceRegistry& registry, const std::string& id, std::string_view token,
                                      std::uint64_t now_unix) {
    Sha256 digest = sha256_digest(token);
    Sha256 expected{};  // no device, or a hash that does not decode: compare against zeros
    auto it = registry.devices.find(id);
    if (it != registry.devices.end() && it->second.tokenSha256.size() == 64) {
        if (auto bytes = hex_decode(it->second.tokenSha256); bytes && bytes->size() == expected.size())
            std::copy(bytes->begin(), bytes->end(), expected.begin());
    }
    // The comparison also runs for an unknown id, so its time does not depend on where the digests
    // differ or on whether the device exists.
    bool equal = CRYPTO_memcmp(digest.data(), expected.data(), digest.size()) == 0;
    // A match alone is not enough: without a device the digest was compared with zeros, and a
    // refused id must fail even with its right token.
    if (!equal || it == registry.devices.end() || registry.refused.contains(id)) return std::nullopt;
    it->second.lastSeen = now_unix;
    Device found = it->second;
    (void)save_devices(registry);
    return found;
}

Removal remove_device(DeviceRegistry& registry, const std::string& id) {
    Removal r;
    r.removed = registry.devices.erase(id) > 0;
    if (!r.removed) return r;
    r.saved = save_devices(registry);
    // Inserted after the save, because a successful save clears the set.
    if (!r.saved) registry.refused.insert(id);
    return r;
}

}  // namespace qm::remote
