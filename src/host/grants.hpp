#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/label_pattern.hpp"

namespace qm::host {

// Attaches permissions to the windows whose labels fit its patterns.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;      // label globs
    std::vector<std::string> permissions;  // "core:window:default", "dialog:allow-confirm"
    bool app_pages_only = true;            // only pages served from the application's own files
};

// The host commands a window may call, resolved once from the capabilities and
// read-only afterwards. The application's own commands are not in it: they need
// no grant.
class GrantTable {
public:
    struct Entry {
        std::string capability;
        std::vector<LabelPattern> windows;
        bool app_pages_only = true;
    };
    // Ordered by command name, byte by byte.
    using Commands = std::map<std::string, std::vector<Entry>, std::less<>>;

    GrantTable() = default;
    explicit GrantTable(Commands commands) : commands_(std::move(commands)) {}

    // Whether any entry of `command` has a pattern that fits `label`.
    bool allows(std::string_view command, std::string_view label, bool app_page = true) const;
    // Every command `label` may call, in table order.
    std::vector<std::string> commands_for(std::string_view label) const;
    const Commands& commands() const { return commands_; }
    std::size_t size() const { return commands_.size(); }

private:
    Commands commands_;
};

// Resolves capabilities into the table; the error text names the pattern or
// permission that does not resolve.
std::variant<GrantTable, std::string> resolve_grants(std::span<const Capability> capabilities);

// Host commands are the names beginning "plugin:".
bool is_host_command(std::string_view cmd);

// The refusal of a request: a host command the calling window is not granted,
// or anything from a page that is not one of the application's own. nullopt
// when the request may go on; the application's own commands need no grant.
std::optional<std::string> refuse_request(const GrantTable& grants, std::string_view cmd, std::string_view label,
                                          bool app_page);

}  // namespace qm::host
