/*
 * Builds the device list's JSON text by appending to one string, with the two lambdas writing one
 * member per line.
 */
#include "remote/devices/device_file.hpp"

#include "common/json_string.hpp"

namespace qm::remote {

std::string encode_devices(const std::vector<Device>& devices) {
    if (devices.empty()) return "[]";
    std::string out = "[\n";
    // The last member must end without a comma, because JSON allows none before the closing brace;
    // the caller marks it by hand.
    auto text = [&](const char* key, const std::string& value, bool last = false) {
        out += "    \"";
        out += key;
        out += "\": ";
        append_json_string(out, value);
        out += last ? "\n" : ",\n";
    };
    auto number = [&](const char* key, std::uint64_t value, bool last = false) {
        out += "    \"";
        out += key;
        out += "\": " + std::to_string(value);
        out += last ? "\n" : ",\n";
    };
    // The same rule holds between objects: of two devices, the first closes with "}," and the
    // second with "}".
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const Device& d = devices[i];
        out += "  {\n";
        text("id", d.id);
        text("name", d.name);
        text("platform", d.platform);
        text("tokenSha256", d.tokenSha256);
        number("pairedAt", d.pairedAt);
        number("lastSeen", d.lastSeen, true);
        out += i + 1 == devices.size() ? "  }\n" : "  },\n";
    }
    out += "]";
    return out;
}

}  // namespace qm::remote
