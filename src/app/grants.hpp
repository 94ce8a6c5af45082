#pragma once
#include <vector>

#include "host/grants.hpp"

namespace qm::app {

// The two capabilities of the application's windows: "page-windows" for every
// window the program or its pages open, "detached-windows" for windows that
// host one detached pane.
std::vector<host::Capability> capabilities();

// The grant table of the compiled-in context. Throws ContextError when a
// pattern or permission does not resolve, which ends the start-up thread.
host::GrantTable build_grants();

}  // namespace qm::app
