#pragma once
#include <string_view>

namespace qm::host {

// Whether the host answers this built-in command itself (the native-dialog
// plug-in's commands are the plug-in's).
bool host_command_routed(std::string_view name);

}  // namespace qm::host
