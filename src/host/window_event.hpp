#pragma once
#include <functional>
#include <string>

namespace qm::port {
class AppHandle;
}

namespace qm::host {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };

struct WindowEvent {
    WindowEventKind kind;
};

// Called on the main thread for every event of every window.
using WindowEventHook = std::function<void(port::AppHandle& app, const std::string& label, const WindowEvent& event)>;

}  // namespace qm::host
