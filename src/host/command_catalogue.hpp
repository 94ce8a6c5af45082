#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

// The commands of one plug-in of the host, as pages name them
// ("plugin:" + name + "|" + command), and its default permission set.
struct PluginCommands {
    std::string_view manifest_key;  // "core:window", "dialog"
    std::string_view name;          // "window", "dialog"
    std::span<const std::string_view> commands;  // every command, in byte order
    std::span<const std::string_view> defaults;  // the default set, in byte order
};

// The host's built-in plug-ins and the native-dialog plug-in, the core ones in
// the order the core default set lists them.
std::span<const PluginCommands> plugin_catalogue();

// The host commands (full names) that a permission allows:
//   "core:default"                  the default sets of every core plug-in
//   "<manifest key>:default"        that plug-in's default set
//   "<manifest key>:allow-<cmd>"    one command, "_" written as "-"
// nullopt for a permission the host does not know.
std::optional<std::vector<std::string>> permission_commands(std::string_view permission);

// "plugin:window|close" from ("window", "close").
std::string host_command_name(std::string_view plugin, std::string_view command);

}  // namespace qm::host
