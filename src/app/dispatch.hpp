#pragma once
#include <string_view>

#include "host/builder.hpp"

namespace qm::app {

// The command dispatch: selects one of the front end's commands (kCommands in
// app/command_table.hpp) by its exact name, reads its arguments in order and
// runs its body: the pane, hand-off and remote-control commands at once on the
// main thread, the file commands as tasks on the blocking pool, where they read
// their own arguments. False when the name
// is unknown; every request it takes is answered exactly once.
bool invoke_handler(port::AppHandle& app, host::Request& request);

// The command of that exact name (its place in kCommands), or -1. Compares the
// name with at most five others, those of its length; allocates nothing.
int select_command(std::string_view name);

}  // namespace qm::app
