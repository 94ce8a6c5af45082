/*
 * Builds the application context from constants, with no input but the embedded files. The version
 * and the development address are written as text and pass through strict parsers, which throw
 * ContextError on text they can't read in full, so a mistyped constant stops the build of the
 * context. The icon is drawn from a character grid at compile time and handed out as a view.
 */
#include "app/app_context.hpp"

#include <array>
#include <charconv>
#include <memory>

#include "app/grants.hpp"

namespace qm::app {
namespace {

// The icon: a prompt ">_" on a dark rounded square. ' ' is transparent.
constexpr const char* kIconRows[16] = {
    " .............. ",
    "................",
    "................",
    "...#............",
    "....#...........",
    ".....#..........",
    "......#.........",
    ".....#..........",
    "....#...........",
    "...#............",
    "................",
    "........######..",
    "................",
    "................",
    "................",
    " .............. ",
};

// Writes four bytes, RGBA, per grid character, row by row: the '#' at row 3, column 3 starts at
// byte (3 * 16 + 3) * 4 = 204. A space writes nothing and keeps the zeros, alpha included.
constexpr std::array<std::uint8_t, 16 * 16 * 4> make_icon() {
    std::array<std::uint8_t, 16 * 16 * 4> px{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            char c = kIconRows[y][x];
            std::uint8_t* p = &px[static_cast<std::size_t>((y * 16 + x) * 4)];
            if (c == '#') {
                p[0] = 0x7f, p[1] = 0xd1, p[2] = 0xb9, p[3] = 0xff;
            } else if (c == '.') {
                p[0] = 0x1f, p[1] = 0x24, p[2] = 0x30, p[3] = 0xff;
            }
        }
    }
    return px;
}

constexpr auto kIcon = make_icon();

// Accepts plain decimal digits only: "0" passes, while "", "01", "-1" and a value beyond 64 bits
// throw. The recorded location is a line in here, so `what` is what tells a version from a port.
std::uint64_t parse_number(std::string_view s, std::string_view what) {
    std::uint64_t v = 0;
    if (s.empty() || (s.size() > 1 && s[0] == '0')) throw ContextError("invalid " + std::string(what) + ": " + std::string(s));
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops quietly at the first non-digit, so "12a" would give 12 without the check of
    // the end pointer.
    if (ec != std::errc() || ptr != s.data() + s.size())
        throw ContextError("invalid " + std::string(what) + ": " + std::string(s));
    return v;
}

}  // namespace

// The view points at static storage and stays valid for the whole run.
std::span<const std::uint8_t> default_icon_rgba() { return kIcon; }

// Cuts from the right end inwards: "1.2.3-rc.1+b-5" gives build "b-5", then pre "rc.1", then 1, 2
// and 3.
host::SemVer parse_semver(std::string_view text) {
    host::SemVer v;
    std::string_view rest = text;
    // The build part goes first because it may itself hold a '-', which the next step would take
    // for the start of the pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
    }
    auto d1 = rest.find('.');
    auto d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos)
        throw ContextError("invalid version: " + std::string(text));
    v.major = parse_number(rest.substr(0, d1), "version");
    v.minor = parse_number(rest.substr(d1 + 1, d2 - d1 - 1), "version");
    v.patch = parse_number(rest.substr(d2 + 1), "version");
    return v;
}

host::Url parse_url(std::string_view text) {
    host::Url url;
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) throw ContextError("invalid url: " + std::string(text));
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    auto port_sep = authority.rfind(':');
    if (port_sep != std::string_view::npos) {
        std::uint64_t port = parse_number(authority.substr(port_sep + 1), "port");
        // Checked before the narrowing, which would turn 65536 into port 0.
        if (port > 65535) throw ContextError("invalid port: " + std::string(text));
        url.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, port_sep);
    } else {
        url.port = url.scheme == "https" ? 443 : 80;
    }
    if (authority.empty()) throw ContextError("invalid url: " + std::string(text));
    url.host = std::string(authority);
    return url;
}

host::AppContext build_app_context(std::span<const EmbeddedEntry> embedded_files) {
    host::AppContext ctx;

    host::Config& c = ctx.config;
    c.product_name = "Quillmere";
    c.version = "0.2.0";
    c.identifier = "com.quillmere.app";
    host::WindowConfig main;
    main.label = "main";
    main.title = "Quillmere";
    main.url = "index.html";
    main.width = 1024;
    main.height = 680;
    main.min_width = 480;
    main.min_height = 320;
    c.windows.push_back(main);
    c.dev_url = parse_url("http://localhost:1420");
    c.frontend_dist = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.security = host::SecurityConfig{};  // no policy, no asset protocol, no freezing, no isolation
    c.with_global_api = false;

    host::PackageInfo& p = ctx.package_info;
    p.name = "Quillmere";
    // The same version as in the configuration above, here split into numbers; the two literals
    // have to change together.
    p.version = parse_semver("0.2.0");
    p.authors = "Quillmere";
    p.description = "A minimalistic, keyboard-driven terminal emulator";
    p.package_name = "quillmere";

    ctx.default_window_icon = host::Icon{default_icon_rgba(), 16, 16};
    ctx.grants = build_grants();
    ctx.assets = std::make_unique<EmbeddedFiles>(embedded_files);
    return ctx;
}

}  // namespace qm::app
