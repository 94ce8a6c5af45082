#include "remote/server/remote_switch.hpp"

#include "port/app_handle.hpp"
#include "remote/audit_log.hpp"
#include "remote/crypto/identity.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/mdns/mdns_advert.hpp"
#include "remote/remote_dir.hpp"
#include "remote/remote_state.hpp"
#include "remote/sessions/sessions.hpp"

namespace qm::remote {

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& address) {
    return address.address().to_string() + ":" + std::to_string(address.port());
}

Result<RemoteStatus> disable_remote(port::AppHandle& events, RemoteState& state) {
    std::optional<RunningServer> stopped;
    {
        auto server = state.server.lock();
        if (server.poisoned()) return poisoned_lock_error(server);
        stopped = std::move(*server);
        server->reset();
    }
    if (stopped) {
        stopped->shutdown.send(true);
        // The port is free before the command answers, so switching on again
        // at once binds the same port instead of falling back to another.
        if (stopped->listener) stopped->listener->stop();
        append_audit_line(state, "disable", endpoint_text(stopped->address));
        // The goodbyes go out and the responder's socket closes before a new
        // responder can start, so a switch-on that follows never takes the
        // old announcement for a rival.
        if (stopped->mdns) stopped->mdns->withdraw();
        stopped.reset();  // the shutdown channel's sender
    }
    {
        auto pairing = state.pairing.lock();
        if (pairing.poisoned()) return poisoned_lock_error(pairing);
        pairing->reset();
    }
    auto closed = close_sessions(state, [](const ActiveSession&) { return true; });
    if (!closed) return closed.error();
    {
        auto roster = state.roster.lock();
        if (roster.poisoned()) return poisoned_lock_error(roster);
        roster->order.clear();
        roster->windows.clear();
    }
    state.pane_list_tx.send(std::make_shared<const std::vector<PaneInfo>>());
    return emit_remote_status(events, state);
}

Result<RemoteStatus> enable_remote(const ServerApp& app, const RemoteConfig& config, const StartListener& start) {
    RemoteState& state = *app.state;
    if (auto off = disable_remote(*app.events, state); !off) return off.error();

    if (auto dir = open_remote_dir(state.remote_dir); !dir) return dir.error();
    auto identity = load_or_create_identity(state.remote_dir, state.tuning.system_now());
    if (!identity) return identity.error();
    {
        auto stored = state.identity.lock();
        if (stored.poisoned()) return poisoned_lock_error(stored);
        *stored = *identity;
    }
    if (auto loaded = load_device_registry(state); !loaded) return loaded.error();
    {
        auto stored = state.config.lock();
        if (stored.poisoned()) return poisoned_lock_error(stored);
        *stored = config;
    }

    async::LatestSender<bool> shutdown(false);
    const std::uint64_t generation = state.next_server_generation();
    auto started = start(app, config, *identity, shutdown.subscribe(), generation);
    if (!started) return started.error();

    const boost::asio::ip::tcp::endpoint address = started->address;
    {
        RunningServer running;
        // A failed announcement is not reported: the server runs unannounced.
        if (config.bind == BindMode::Lan) running.mdns = advertise_mdns(address.port());
        running.address = address;
        running.shutdown = std::move(shutdown);
        running.listener = std::move(started->handle);
        running.generation = generation;
        auto server = state.server.lock();
        if (server.poisoned()) {
            server.unlock();
            return AppError::state_lock_poisoned();  // `running` goes, and its listener with it
        }
        *server = std::move(running);
    }
    append_audit_line(state, "enable", endpoint_text(address) + " bind=" + std::string(bind_mode_name(config.bind)));
    return emit_remote_status(*app.events, state);
}

}  // namespace qm::remote
