/*
 * Adapts the host's application handle to the RemoteEvents interface by forwarding each call, so
 * the remote-control service can send and listen without knowing the host.
 */
#pragma once
#include "host/app_handle.hpp"
#include "remote/remote_events.hpp"

namespace qm::app {

// The remote-control service's events, sent through the host to the pages.
class HostRemoteEvents final : public remote::RemoteEvents {
public:
    // Keeps a reference and owns nothing, so the handle must outlive this object.
    explicit HostRemoteEvents(host::AppHandle& app) : app_(app) {}

    bool emit_all(std::string_view event, std::string payload) override { return app_.emit(event, std::move(payload)); }
    bool emit_to_window(std::string_view window, std::string_view event, std::string payload) override {
        return app_.emit_to(window, event, std::move(payload));
    }
    std::uint64_t listen(std::string event, Listener listener) override {
        return app_.listen(std::move(event), std::move(listener));
    }
    void unlisten(std::uint64_t id) override { app_.unlisten(id); }

private:
    host::AppHandle& app_;
};

}  // namespace qm::app
