/*
 * Turns permission strings into the full names of the host commands they allow, by lookup in
 * constant tables. kCatalogue ties a plug-in's command list and default list to two names: the key
 * that permissions use and the shorter one that goes into full command names. resolve_grants hands
 * the permissions of its capabilities to permission_commands and keys the grant table by the names
 * that come back, so a command absent from these lists cannot be granted that way. The tables are
 * const and the functions keep no state, so calls need no order and no lock.
 */
#include "host/command_catalogue.hpp"

#include <array>

namespace qm::host {
namespace {

using Names = std::string_view;

// kCatalogue uses this list both as the commands and as the defaults, so a name added here also
// widens core:app:default, and core:default with it.
constexpr Names kApp[] = {"bundle_type",     "identifier",       "name", "register_listener", "remove_listener",
                          "supports_multiple_windows", "toolkit_version", "version"};
constexpr Names kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr Names kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Byte order puts '_' before the lower-case letters, which is why set_as_window_menu stands before
// set_as_windows_menu_for_nsapp.
constexpr Names kMenu[] = {"append",
                           "create_default",
                           "get",
                           "insert",
                           "is_checked",
                           "is_enabled",
                           "items",
                           "new",
                           "popup",
                           "prepend",
                           "remove",
                           "remove_at",
                           "set_accelerator",
                           "set_as_app_menu",
                           "set_as_help_menu_for_nsapp",
                           "set_as_window_menu",
                           "set_as_windows_menu_for_nsapp",
                           "set_checked",
                           "set_enabled",
                           "set_icon",
                           "set_text",
                           "text"};
constexpr Names kPath[] = {"basename", "dirname", "extname", "is_absolute",
                           "join",     "normalize", "resolve", "resolve_directory"};
constexpr Names kResources[] = {"close"};
constexpr Names kTray[] = {"get_by_id",         "new",           "remove_by_id",
                           "set_icon",          "set_icon_as_template", "set_icon_with_as_template",
                           "set_menu",          "set_show_menu_on_left_click", "set_temp_dir_path",
                           "set_title",         "set_tooltip",   "set_visible"};
// create_webview_window is the one name here that kWebviewDefaults lacks, so a capability has to
// ask for it with core:webview:allow-create-webview-window.
constexpr Names kWebview[] = {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                              "webview_position", "webview_size"};
// Nothing checks this list against kWebview. A name misspelt here would still be granted by the
// default set, as a command that no allow- permission can name.
constexpr Names kWebviewDefaults[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                      "webview_size"};
// close, destroy and set_focus are missing from kWindowDefaults and need their own permissions,
// such as core:window:allow-set-focus. A new command that belongs in the default set has to be
// added to both lists.
constexpr Names kWindow[] = {"activity_name",
                             "available_monitors",
                             "close",
                             "current_monitor",
                             "cursor_position",
                             "destroy",
                             "get_all_windows",
                             "inner_position",
                             "inner_size",
                             "internal_toggle_maximize",
                             "is_always_on_top",
                             "is_closable",
                             "is_decorated",
                             "is_enabled",
                             "is_focused",
                             "is_fullscreen",
                             "is_maximizable",
                             "is_maximized",
                             "is_minimizable",
                             "is_minimized",
                             "is_resizable",
                             "is_visible",
                             "monitor_from_point",
                             "outer_position",
                             "outer_size",
                             "primary_monitor",
                             "scale_factor",
                             "scene_identifier",
                             "set_focus",
                             "theme",
                             "title"};
// Acting on windows (closing, destroying, focusing) is granted one permission
// at a time; the default set only reads.
constexpr Names kWindowDefaults[] = {"activity_name",
                                     "available_monitors",
                                     "current_monitor",
                                     "cursor_position",
                                     "get_all_windows",
                                     "inner_position",
                                     "inner_size",
                                     "internal_toggle_maximize",
                                     "is_always_on_top",
                                     "is_closable",
                                     "is_decorated",
                                     "is_enabled",
                                     "is_focused",
                                     "is_fullscreen",
                                     "is_maximizable",
                                     "is_maximized",
                                     "is_minimizable",
                                     "is_minimized",
                                     "is_resizable",
                                     "is_visible",
                                     "monitor_from_point",
                                     "outer_position",
                                     "outer_size",
                                     "primary_monitor",
                                     "scale_factor",
                                     "scene_identifier",
                                     "theme",
                                     "title"};
// The key in kCatalogue has no "core:" prefix, so core:default does not cover this command;
// dialog:default or dialog:allow-confirm does, and with one name in the list both give the same
// result.
constexpr Names kDialog[] = {"confirm"};
constexpr Names kSelection[] = {"read_primary", "write_primary"};

// The order of the rows is the order in which core:default yields its names. The size has to
// follow the rows: one row too many does not compile, but one too few compiles and leaves an entry
// with empty names.
const std::array<PluginCommands, 11> kCatalogue = {{
    {"core:path", "path", kPath, kPath},
    {"core:event", "event", kEvent, kEvent},
    {"core:window", "window", kWindow, kWindowDefaults},
    {"core:webview", "webview", kWebview, kWebviewDefaults},
    {"core:app", "app", kApp, kApp},
    {"core:image", "image", kImage, kImage},
    {"core:resources", "resources", kResources, kResources},
    {"core:menu", "menu", kMenu, kMenu},
    {"core:tray", "tray", kTray, kTray},
    {"dialog", "dialog", kDialog, kDialog},
    {"selection", "selection", kSelection, kSelection},
}};

// Appends without clearing, so core:default can gather several plug-ins in one vector. The caller
// picks the list, and p supplies the name that goes into the full command.
void add_all(std::vector<std::string>& out, const PluginCommands& p, std::span<const std::string_view> commands) {
    for (std::string_view c : commands) out.push_back(host_command_name(p.name, c));
}

}  // namespace

std::span<const PluginCommands> plugin_catalogue() { return kCatalogue; }

// Takes the short plug-in name, not the manifest key: "core:window" would give
// "plugin:core:window|close", which is not the form pages call. The "plugin:" prefix is also what
// is_host_command tests for.
std::string host_command_name(std::string_view plugin, std::string_view command) {
    std::string out = "plugin:";
    out += plugin;
    out += '|';
    out += command;
    return out;
}

// For example, "core:window:allow-set-focus" splits into the key "core:window" and the name
// "allow-set-focus"; the rest after "allow-" becomes "set_focus", which is found in kWindow, and
// the result is the single name "plugin:window|set_focus".
std::optional<std::vector<std::string>> permission_commands(std::string_view permission) {
    std::vector<std::string> out;
    // Has to come before the split: cut at its colon, this permission would give the key "core",
    // which no row has, and would be refused as unknown.
    if (permission == "core:default") {
        for (const PluginCommands& p : kCatalogue)
            if (p.manifest_key.starts_with("core:")) add_all(out, p, p.defaults);
        return out;
    }
    // The last colon is the one that counts, since core keys hold a colon themselves:
    // "core:menu:default" has to give "core:menu" and "default".
    auto colon = permission.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view key = permission.substr(0, colon), name = permission.substr(colon + 1);
    for (const PluginCommands& p : kCatalogue) {
        if (p.manifest_key != key) continue;
        if (name == "default") {
            add_all(out, p, p.defaults);
            return out;
        }
        // The key has matched and no other row shares it, so from here a name that does not fit
        // ends the search with nullopt.
        if (!name.starts_with("allow-")) return std::nullopt;
        // 6 is the length of "allow-". The rest is copied into a string because the view cannot be
        // written through, and the dashes have to become underscores before the comparison.
        std::string command(name.substr(6));
        for (char& ch : command)
            if (ch == '-') ch = '_';
        // Searches the full list, not the defaults, which is how a command outside the default set
        // can be granted. A bare "allow-" leaves an empty name and matches nothing.
        for (std::string_view c : p.commands)
            if (c == command) return std::vector<std::string>{host_command_name(p.name, c)};
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qm::host
