/*
 * Finds the function that answers a built-in command by its full name, and gives those functions
 * their shared ways to reject a call and pick its window. The table is built on the first lookup
 * and not changed afterwards.
 */
#include "host/host_commands.hpp"

#include <map>

#include "common/command_args.hpp"
#include "common/json_read.hpp"
#include "common/json_string.hpp"
#include "host/command_catalogue.hpp"
#include "host/host_command_routes.hpp"

namespace qm::host {
namespace {

// Menus, tray icons, images, paths and resources have no use in this program's
// pages and no counterpart here; they are granted with their default sets, so
// they answer plainly instead of looking unknown.
void unsupported(HostCall& c) { c.reject("command " + c.cmd + " is not supported on this platform"); }

constexpr std::string_view kUnsupportedPlugins[] = {"path", "image", "menu", "tray", "resources"};

const std::map<std::string, HostCommandFn, std::less<>>& routes() {
    static const auto table = [] {
        std::map<std::string, HostCommandFn, std::less<>> t;
        for (const PluginCommands& p : plugin_catalogue())
            for (std::string_view unsupported_plugin : kUnsupportedPlugins)
                if (p.name == unsupported_plugin)
                    for (std::string_view c : p.commands) t.emplace(host_command_name(p.name, c), &unsupported);
        // emplace keeps the first entry for a name, so the unsupported ones above win over a route
        // of the same name. A route without a function is entered as unsupported too.
        for (auto routes : {event_routes(), window_routes(), webview_routes(), app_routes()})
            for (const HostRoute& r : routes) t.emplace(std::string(r.name), r.fn ? r.fn : &unsupported);
        return t;
    }();
    return table;
}

}  // namespace

// The text is encoded as a JSON string, so a quote in a command or label cannot break the answer.
void HostCall::reject(const std::string& text) { responder.reject(json_string(text)); }

// Without a label the target is the calling window. Null means the call has already been rejected,
// so the command must return without answering again.
HostWindow* HostCall::target() {
    std::optional<std::string> label;
    CommandArgs a(cmd, args);
    a.optional("label", label, read_text);
    if (!a) {
        reject(a.error());
        return nullptr;
    }
    if (!label) return &caller;
    HostWindow* w = host.find_window(*label);
    if (!w) reject("no window with the label " + *label);
    return w;
}

HostCommandFn find_host_command(std::string_view name) {
    auto it = routes().find(name);
    return it == routes().end() ? nullptr : it->second;
}

// True for unsupported commands as well, since they have an entry that rejects them.
bool host_command_routed(std::string_view name) { return find_host_command(name) != nullptr; }

}  // namespace qm::host
