#pragma once
#include <functional>
#include <string>

namespace qm::host {

class AppHandle;

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };

struct WindowEvent {
    WindowEventKind kind;
};

// Called on the main thread for every event of every window.
using WindowEventHook = std::function<void(AppHandle& app, const std::string& label, const WindowEvent& event)>;

}  // namespace qm::host
