#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace qm::remote {

// A paired phone, as "devices.json" stores it. Only the token's hash is kept.
struct Device {
    std::string id;           // "dev-" and 16 lower-case hexadecimal digits
    std::string name;         // sanitised
    std::string platform;     // sanitised
    std::string tokenSha256;  // 64 hexadecimal digits
    std::uint64_t pairedAt = 0;
    std::uint64_t lastSeen = 0;

    bool operator==(const Device&) const = default;
};

// A paired phone as the pages see it: no token hash.
struct DeviceInfo {
    std::string id;
    std::string name;
    std::string platform;
    std::uint64_t pairedAt = 0;
    std::uint64_t lastSeen = 0;
};

struct DeviceRegistry {
    std::optional<std::string> path;  // "devices.json"; unknown until the first switch-on
    std::map<std::string, Device> devices;
    // Ids revoked while devices.json could not be written: the file on disk still
    // lists them, so a reload must not bring them back and they must not log in.
    // The first save that reaches the disk makes the file agree again.
    std::set<std::string> refused;
};

}  // namespace qm::remote
