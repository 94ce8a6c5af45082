/*
 * Builds the table of granted host commands from the capabilities and answers from it whether a
 * request may go on. resolve_grants expands permissions through the command catalogue and compiles
 * the window patterns once; afterwards refuse_request needs just a lookup by command and a match
 * on the label.
 */
#include "host/grants.hpp"

#include "host/command_catalogue.hpp"

namespace qm::host {

bool GrantTable::allows(std::string_view command, std::string_view label, bool app_page) const {
    auto it = commands_.find(command);
    if (it == commands_.end()) return false;
    for (const Entry& e : it->second) {
        // Skips this entry alone: another capability may grant the same command to foreign pages
        // too.
        if (e.app_pages_only && !app_page) continue;
        for (const LabelPattern& p : e.windows)
            if (p.matches(label)) return true;
    }
    return false;
}

std::vector<std::string> GrantTable::commands_for(std::string_view label) const {
    std::vector<std::string> out;
    // Leaves app_page at its default of true, so the list is what the window's own application
    // pages may call.
    for (const auto& [name, entries] : commands_)
        if (allows(name, label)) out.push_back(name);
    return out;
}

std::variant<GrantTable, std::string> resolve_grants(std::span<const Capability> capabilities) {
    GrantTable::Commands commands;
    for (const Capability& cap : capabilities) {
        // Copied into each command the capability grants. With no window patterns it matches no
        // label and so grants nothing.
        GrantTable::Entry entry{cap.identifier, {}, cap.app_pages_only};
        for (const std::string& glob : cap.windows) {
            auto pattern = LabelPattern::compile(glob);
            if (!pattern) return "capability " + cap.identifier + ": invalid window pattern \"" + glob + "\"";
            entry.windows.push_back(std::move(*pattern));
        }
        // A command granted twice by one capability still has one entry for it.
        std::map<std::string, bool, std::less<>> granted;
        for (const std::string& permission : cap.permissions) {
            auto names = permission_commands(permission);
            if (!names) return "capability " + cap.identifier + ": unknown permission " + permission;
            // Permissions may overlap, as core:default and core:window:default do; emplace ignores
            // a name already there.
            for (std::string& n : *names) granted.emplace(std::move(n), true);
        }
        for (const auto& [name, _] : granted) commands[name].push_back(entry);
    }
    return GrantTable(std::move(commands));
}

bool is_host_command(std::string_view cmd) { return cmd.starts_with("plugin:"); }

// An unknown name beginning "plugin:" counts as a host command, finds no entry and is refused.
std::optional<std::string> refuse_request(const GrantTable& grants, std::string_view cmd, std::string_view label,
                                          bool app_page) {
    // No grant names an own command, so from a foreign page it is refused too.
    if (!is_host_command(cmd) ? app_page : grants.allows(cmd, label, app_page)) return std::nullopt;
    return "command " + std::string(cmd) + " not allowed by the access-control list for window " + std::string(label);
}

}  // namespace qm::host
