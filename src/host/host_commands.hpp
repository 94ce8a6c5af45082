#pragma once
// Internal to the host: the built-in plug-ins' commands that pages call.
#include <span>
#include <string>
#include <string_view>

#include "common/json_value.hpp"
#include "host/gtk_host.hpp"
#include "host/request.hpp"

namespace qm::host {

// One granted host command being answered, on the main thread.
struct HostCall {
    GtkHost& host;
    HostWindow& caller;
    const std::string& cmd;
    const JsonValue& args;
    Responder& responder;

    void resolve(std::string json) { responder.resolve(std::move(json)); }
    void reject(const std::string& text);
    // The window the optional "label" argument names, else the caller; nullptr
    // after rejecting the call when the argument is bad or names no window.
    HostWindow* target();
};

using HostCommandFn = void (*)(HostCall&);

struct HostRoute {
    std::string_view name;  // the full name, "plugin:window|close"
    HostCommandFn fn;
};

std::span<const HostRoute> event_routes();
std::span<const HostRoute> window_routes();
std::span<const HostRoute> webview_routes();
std::span<const HostRoute> app_routes();

// The route of a built-in command, or nullptr.
HostCommandFn find_host_command(std::string_view name);

}  // namespace qm::host
