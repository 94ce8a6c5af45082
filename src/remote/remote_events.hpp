#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qm::remote {

// How the remote-control service reaches the pages: the application layer
// implements it over the host's events; tests count what is sent. Callable
// from any thread. `payload` is JSON text.
class RemoteEvents {
public:
    virtual ~RemoteEvents() = default;

    // To every window. False only when the event could not be delivered at all.
    virtual bool emit_all(std::string_view event, std::string payload) = 0;
    // To the windows labelled `window`; no such window is no failure.
    virtual bool emit_to_window(std::string_view window, std::string_view event, std::string payload) = 0;

    // An application-wide listener, as a session listens for "pty-exit": called
    // on the emitting thread with the event's JSON payload until unlisten.
    using Listener = std::function<void(const std::string& payload)>;
    virtual std::uint64_t listen(std::string event, Listener listener) = 0;
    virtual void unlisten(std::uint64_t id) = 0;
};

}  // namespace qm::remote
