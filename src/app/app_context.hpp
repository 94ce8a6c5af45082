#pragma once
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>

#include "app/embedded_files.hpp"
#include "host/context.hpp"

namespace qm::app {

// A constant of the compiled-in configuration that does not parse. It ends the
// start-up thread, whose report names the place it came from.
class ContextError : public std::runtime_error {
public:
    ContextError(const std::string& what, std::source_location where = std::source_location::current())
        : std::runtime_error(what), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

// Assembles the compiled-in application context: configuration, package
// information, default window icon and the embedded front-end files (moved to
// the heap and owned by the context). Reads no file, variable or setting.
host::AppContext build_app_context(std::span<const EmbeddedEntry> embedded_files);

host::SemVer parse_semver(std::string_view text);
host::Url parse_url(std::string_view text);

// The 16 x 16 RGBA default window icon.
std::span<const std::uint8_t> default_icon_rgba();

}  // namespace qm::app
