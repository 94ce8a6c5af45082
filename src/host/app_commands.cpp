// plugin:app|*: what the application is.
#include "common/json_string.hpp"
#include "host/host_commands.hpp"

namespace qm::host {
namespace {

std::string version_text(const SemVer& v) {
    std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) out += "-" + v.pre;
    if (!v.build.empty()) out += "+" + v.build;
    return out;
}

void name(HostCall& c) { c.resolve(json_string(c.host.context().package_info.name)); }
void version(HostCall& c) { c.resolve(json_string(version_text(c.host.context().package_info.version))); }
void identifier(HostCall& c) { c.resolve(json_string(c.host.context().config.identifier)); }
// The program runs from wherever it was built or copied, not from a package bundle.
void bundle_type(HostCall& c) { c.resolve("null"); }
void supports_multiple_windows(HostCall& c) { c.resolve("true"); }

// The version of the web toolkit the windows are built on.
void toolkit_version(HostCall& c) {
    c.resolve(json_string(std::to_string(webkit_get_major_version()) + "." +
                          std::to_string(webkit_get_minor_version()) + "." +
                          std::to_string(webkit_get_micro_version())));
}

// Application-wide listeners serve mobile systems' back button: a null route.
constexpr HostRoute kRoutes[] = {
    {"plugin:app|bundle_type", &bundle_type},
    {"plugin:app|identifier", &identifier},
    {"plugin:app|name", &name},
    {"plugin:app|register_listener", nullptr},
    {"plugin:app|remove_listener", nullptr},
    {"plugin:app|supports_multiple_windows", &supports_multiple_windows},
    {"plugin:app|toolkit_version", &toolkit_version},
    {"plugin:app|version", &version},
};

}  // namespace

std::span<const HostRoute> app_routes() { return kRoutes; }

}  // namespace qm::host
