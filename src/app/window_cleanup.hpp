#pragma once
#include <string>

#include "port/app_handle.hpp"
#include "host/window_event.hpp"

namespace qm::app {

// The window-event hook: when a window is destroyed, drops the core's per-window
// state (its directory watcher and its published pane roster). Other events do
// nothing. It never ends panes.
void on_window_destroyed(port::AppHandle& app, const std::string& label, const host::WindowEvent& event);

}  // namespace qm::app
