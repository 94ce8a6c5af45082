#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/grants.hpp"

namespace qm::host {

struct WindowConfig {
    std::string label = "main";
    std::string title;
    std::string url = "index.html";  // relative to the application's own address
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height;
    std::optional<int> max_width, max_height;
    bool create = true;
    bool resizable = true;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Url {
    std::string scheme, host, path;
    std::uint16_t port = 0;
};

struct SecurityConfig {
    std::optional<std::string> csp;      // none: pages are served without a policy
    std::optional<std::string> dev_csp;
    bool asset_protocol = false;         // reading local files into pages
    bool freeze_prototype = false;
    bool isolation = false;              // an isolating intermediate page
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    Url dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    SecurityConfig security;
    bool with_global_api = false;
};

struct Icon {
    std::span<const std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
    int width = 0;
    int height = 0;
};

// A file the application serves to its pages.
struct Asset {
    std::span<const std::uint8_t> bytes;
    std::string_view mime_type;
};

// Answers a request path of the application's own address (query and fragment
// already removed). Read from any thread.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual Asset resolve(std::string_view request_path) const = 0;
};

// Everything compiled into the executable that the host needs to build the application.
struct AppContext {
    Config config;
    PackageInfo package_info;
    Icon default_window_icon;
    GrantTable grants;  // which host commands each window may call
    std::unique_ptr<AssetSource> assets;
};

}  // namespace qm::host
