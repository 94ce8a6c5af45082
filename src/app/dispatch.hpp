#pragma once
#include "host/builder.hpp"

namespace qm::app {

// The command dispatch: selects one of the front end's commands by its exact
// name, reads its arguments and runs its body. False when the name is unknown.
bool invoke_handler(host::Request& request);

}  // namespace qm::app
