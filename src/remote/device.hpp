#pragma once
#include <cstdint>
#include <map>
#include <optional>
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

struct DeviceRegistry {
    std::optional<std::string> path;  // "devices.json"; unknown until the first switch-on
    std::map<std::string, Device> devices;
};

}  // namespace qm::remote
