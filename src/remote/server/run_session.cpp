#include "remote/server/run_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>

#include "common/oneshot.hpp"
#include "port/app_handle.hpp"
#include "remote/devices/device_label.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/event_payloads.hpp"
#include "remote/host_info.hpp"
#include "remote/pairing/pairing_commands.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"
#include "remote/server/client_message.hpp"
#include "remote/server/pairing_approval.hpp"
#include "remote/server/session_loop.hpp"
#include "remote/server/session_send.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/remote_status.hpp"
#include "remote/status/status_changes.hpp"
#include "remote/unix_time.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::remote {
namespace {

namespace asio = boost::asio;
using asio::awaitable;

constexpr std::string_view kPairingRequestEvent = "remote-pairing-request";
constexpr std::string_view kPairingEndedEvent = "remote-pairing-ended";
// How long a session told to end may take to finish by itself (its loop, its
// close frame) before its connection is cut. A client that reads nothing
// holds every write, that close frame included, for as long as it likes.
constexpr std::chrono::milliseconds kEndGrace{500};

// What one connection's opening has to go on with.
struct Opening {
    ServerApp app;
    WsConnection& connection;
    std::string address;  // the phone's IP address, without port
    std::uint64_t generation;
    OpeningGate::Slot slot;
    std::deque<WsIncoming> carried;  // frames read while the desktop was asked
    // Raised once the connection is closed, which ends its watch below.
    std::shared_ptr<async::CloseSignal> finished = std::make_shared<async::CloseSignal>();
};

// Cuts the connection when the opening gate drops it to make room, unless the
// connection finished first.
awaitable<void> cut_when_dropped(WsCutter cutter, std::shared_ptr<async::CloseSignal> dropped,
                                 std::shared_ptr<async::CloseSignal> finished) {
    using namespace asio::experimental::awaitable_operators;
    co_await (dropped->async_wait(asio::as_tuple(asio::use_awaitable)) ||
              finished->async_wait(asio::as_tuple(asio::use_awaitable)));
    if (dropped->is_raised() && !finished->is_raised()) cutter.cut();
}

// Once the session is told to end, gives it kEndGrace to finish and then cuts
// the connection, which ends whatever write it is stuck in.
awaitable<void> cut_when_stuck(WsCutter cutter, std::shared_ptr<async::CloseSignal> told,
                               std::shared_ptr<async::CloseSignal> finished) {
    using namespace asio::experimental::awaitable_operators;
    co_await (told->async_wait(asio::as_tuple(asio::use_awaitable)) ||
              finished->async_wait(asio::as_tuple(asio::use_awaitable)));
    if (finished->is_raised()) co_return;
    asio::steady_timer grace(co_await asio::this_coro::executor, kEndGrace);
    co_await (grace.async_wait(asio::as_tuple(asio::use_awaitable)) ||
              finished->async_wait(asio::as_tuple(asio::use_awaitable)));
    if (!finished->is_raised()) cutter.cut();
}

bool device_still_registered(RemoteState& state, const std::string& device_id) {
    auto registry = state.device_registry.lock();
    if (registry.poisoned()) {
        registry.unlock();
        return false;
    }
    return registry->devices.contains(device_id) && !registry->refused.contains(device_id);
}

// The session from here on: listed, run, and ended.
awaitable<void> run_registered(Opening& o, const Device& device) {
    RemoteState& state = *o.app.state;
    NewSession record{device.id, device.name, o.address, state.next_id(), unix_seconds(state.tuning.system_now())};
    const std::uint64_t session_id = record.id;
    std::shared_ptr<async::CloseSignal> close = register_session(*o.app.events, state, std::move(record));
    asio::co_spawn(o.connection.get_executor(), cut_when_stuck(o.connection.cutter(), close, o.finished),
                   asio::detached);
    // A switch-off or a revocation that raced with this opening closed the
    // sessions listed at its moment, perhaps before this one was listed. What
    // it changed first is visible now, so the session ends at once instead of
    // outliving the server or its device.
    if (is_current_server(state, o.generation) && device_still_registered(state, device.id))
        co_await session_main_loop(o.app, o.connection, std::move(close), std::move(o.carried));
    end_session(*o.app.events, state, session_id);
}

awaitable<void> hello(Opening& o, const ClientMessage::Hello& m) {
    if (m.proto != kProtocolVersion) {
        co_await send_error(o.connection, RemoteErrorCode::ProtoMismatch, "unsupported protocol");
        co_return;
    }
    // Which of the two was wrong is not told.
    std::optional<Device> device = authenticate_device(*o.app.state, m.device_id, m.token);
    if (!device) co_return;
    // Authenticated: no longer an opening that a newcomer may push out; one
    // pushed out already is cut and goes no further.
    if (!o.slot.release()) co_return;
    ServerMessage welcome(build_welcome(o.app));
    if (!co_await send_server_message(o.connection, welcome)) co_return;
    co_await run_registered(o, *device);
}

// Asks the most recently focused window whether the phone may pair.
awaitable<bool> desktop_approves(Opening& o, const ClientMessage::Pair& m) {
    RemoteState& state = *o.app.state;
    std::optional<std::string> window = focused_window(state);
    if (!window) co_return false;

    const std::uint64_t request_id = state.next_id();
    auto channel = async::oneshot<bool>();
    async::OneShotReceiver<bool> answer(std::move(channel.second));
    {
        auto pending = state.pending_pairings.lock();
        if (pending.poisoned()) {
            pending.unlock();
            co_return false;
        }
        pending->insert_or_assign(request_id, std::move(channel.first));
    }
    // The page shows these to the user: the cleaned forms, as they will be stored.
    PairingRequest request{request_id, sanitize_device_label(m.device_name), sanitize_device_label(m.platform),
                           o.address};
    if (!o.app.events->emit_to(*window, kPairingRequestEvent, pairing_request_json(request))) {
        (void)take_pairing_request(state, request_id);
        co_return false;
    }
    const ApprovalOutcome outcome =
        co_await await_pairing_approval(o.app, o.connection, o.generation, *window, answer, o.carried);
    // Still listed: it ended without the desktop's answer, and the prompt
    // asking for one closes, as nothing it could say would count.
    if (take_pairing_request(state, request_id))
        (void)o.app.events->emit_to(*window, kPairingEndedEvent,
                                    "{\"requestId\":" + std::to_string(request_id) + "}");
    co_return outcome == ApprovalOutcome::Approved;
}

awaitable<void> pair(Opening& o, const ClientMessage::Pair& m) {
    RemoteState& state = *o.app.state;
    if (m.proto != kProtocolVersion) {
        // The code is not looked at, so its misses are not counted.
        co_await send_error(o.connection, RemoteErrorCode::ProtoMismatch, "unsupported protocol");
        co_return;
    }
    switch (check_pairing_code(state, m.code)) {
        case PairingOutcome::NoCode:
            co_await send_error(o.connection, RemoteErrorCode::PairingExpired, "no pairing code is active");
            co_return;
        case PairingOutcome::WrongCode:
            co_await send_error(o.connection, RemoteErrorCode::PairingRejected, "wrong pairing code");
            co_return;
        case PairingOutcome::TooManyAttempts:
            co_await send_error(o.connection, RemoteErrorCode::RateLimited, "too many attempts");
            co_return;
        case PairingOutcome::Accepted: break;
    }
    // The right code is spent at its first use, so at most one connection
    // waits here for the desktop at a time; it keeps no place among the
    // openings while the user decides.
    if (!o.slot.release()) co_return;
    if (!co_await desktop_approves(o, m)) {
        co_await send_error(o.connection, RemoteErrorCode::PairingRejected, "the desktop refused");
        co_return;
    }
    // A device that cannot be stored ends the connection without a word.
    auto added = register_paired_device(state, m.device_name, m.platform);
    if (!added) co_return;
    ServerMessage paired = ServerMessage::Paired(added->device.id, added->token);
    if (!co_await send_server_message(o.connection, paired)) co_return;
    ServerMessage welcome(build_welcome(o.app));
    if (!co_await send_server_message(o.connection, welcome)) co_return;
    emit_remote_status(*o.app.events, state);
    co_await run_registered(o, added->device);
}

awaitable<void> open_session(Opening& o) {
    using namespace asio::experimental::awaitable_operators;
    RemoteState& state = *o.app.state;

    asio::steady_timer deadline(o.connection.get_executor(), state.tuning.first_message_timeout);
    auto arrived = o.connection.async_wait_readable(asio::as_tuple(asio::use_awaitable));
    auto expired = deadline.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await (std::move(arrived) || std::move(expired));
    std::optional<WsIncoming> first = o.connection.try_receive();

    // Silence until the deadline, or the stream ended: no error is sent.
    if (!first) co_return;
    if (first->kind != WsIncoming::Kind::Text) {
        co_await send_error(o.connection, RemoteErrorCode::ProtoError, "expected hello or pair");
        co_return;
    }
    auto message = parse_client_message(first->payload);
    if (!message) {
        co_await send_error(o.connection, RemoteErrorCode::ProtoError, kUnparseableMessage);
        co_return;
    }
    if (!is_current_server(state, o.generation)) {
        // Also a connection accepted before remote control was switched off
        // and on again: it belongs to a server that no longer runs.
        co_await send_error(o.connection, RemoteErrorCode::ServerDisabled, "remote control is off");
        co_return;
    }
    if (auto* m = std::get_if<ClientMessage::Hello>(&message->value)) {
        co_await hello(o, *m);
    } else if (auto* p = std::get_if<ClientMessage::Pair>(&message->value)) {
        co_await pair(o, *p);
    } else {
        co_await send_error(o.connection, RemoteErrorCode::Unauthorized, "authenticate first");
    }
}

}  // namespace

ServerMessage build_welcome(const ServerApp& app) {
    std::vector<std::string> features;
    if (current_remote_config(*app.state).allowResize) features.emplace_back(kFeatureResize);
    return ServerMessage(
        ServerMessage::Welcome(kProtocolVersion, std::string(kServerVersion), host_name(), std::move(features)));
}

asio::awaitable<void> run_session(ServerApp app, WsConnection connection, asio::ip::tcp::endpoint peer,
                                  std::uint64_t generation, OpeningGate::Slot opening) {
    Opening o{std::move(app), connection, peer.address().to_string(), generation, std::move(opening), {}};
    asio::co_spawn(connection.get_executor(), cut_when_dropped(connection.cutter(), o.slot.dropped(), o.finished),
                   asio::detached);
    co_await open_session(o);
    o.slot.release();
    co_await connection.close();
    o.finished->raise();
}

}  // namespace qm::remote
