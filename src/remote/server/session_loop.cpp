#include "remote/server/session_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "common/json_parse.hpp"
#include "port/app_handle.hpp"
#include "remote/event_payloads.hpp"
#include "remote/panes/pane_actions.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/panes/snapshot_relay.hpp"
#include "remote/remote_state.hpp"
#include "remote/server/client_message.hpp"
#include "remote/server/pane_frame.hpp"
#include "remote/server/pane_output_forwarder.hpp"
#include "remote/server/remote_panes.hpp"
#include "remote/server/server_message.hpp"
#include "remote/server/session_send.hpp"
#include "remote/server/subscriptions.hpp"
#include "remote/sessions/session_event.hpp"

// g++ 12 inlines Asio's allocation of coroutine frames (aligned_alloc, as they
// are large) and then mistakes the matching free for a mismatched delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::remote {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using Clock = std::chrono::steady_clock;

// A late tick is taken as soon as possible and the next one falls a period
// after it; ticks that were missed are not made up.
constexpr std::chrono::milliseconds kLateTick{5};

// A phone's "createPane" makes a shell and a pane in the desktop's window.
// Without a bound, a phone could fill the window with hundreds of panes and
// keep the desktop busy for minutes; a request beyond these is refused with
// not_permitted and the session goes on. A few at once is enough for any
// person at a phone; the minute's count allows a busy but human pace.
constexpr std::size_t kMaxCreationsInFlight = 4;
constexpr std::uint32_t kMaxCreationsPerWindow = 20;
constexpr std::chrono::seconds kCreationWindow{60};

// When a write to the client is current, and whether the loop is over; the
// loop and its write watch share it on the connection's strand.
struct WriteWatch {
    std::optional<std::chrono::steady_clock::time_point> writing_since;
    bool done = false;
};

// A client that stops reading holds the session in a write for ever, and so
// one of the few session places; silence ends a session after the idle limit,
// and so does a write that has not finished by then. Cutting the connection
// ends the write, with a failure, and so the loop. Checked a few times per
// limit, at most once a second.
awaitable<void> watch_writes(std::shared_ptr<WriteWatch> watch, WsCutter cutter, const RemoteTuning& tuning) {
    const auto period = std::min<std::chrono::steady_clock::duration>(tuning.idle_timeout / 8, std::chrono::seconds(1));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!watch->done) {
        timer.expires_after(period);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (watch->done) co_return;
        if (watch->writing_since && tuning.steady_now() - *watch->writing_since > tuning.idle_timeout) {
            cutter.cut();
            co_return;
        }
    }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class SessionLoop {
public:
    SessionLoop(ServerApp app, WsConnection& connection, std::shared_ptr<async::CloseSignal> close,
                std::deque<WsIncoming> carried)
        : app_(std::move(app)),
          state_(*app_.state),
          connection_(connection),
          close_(std::move(close)),
          carried_(std::move(carried)),
          events_(make_session_event_queue()),
          roster_rx_(state_.pane_list_tx.subscribe()),
          tick_timer_(connection.get_executor()),
          rng_(std::random_device{}()) {}

    SessionLoop(const SessionLoop&) = delete;
    SessionLoop& operator=(const SessionLoop&) = delete;

    ~SessionLoop() {
        write_watch_->done = true;
        if (listener_) app_.events->unlisten(*listener_);
        // The desktop takes back the size of the panes this phone sized.
        for (const std::string& pane_id : resized_panes_)
            (void)app_.events->emit(kPaneReleasedEvent, pane_released_json(pane_id));
        // Every forwarder stops; the snapshot and create-pane tasks still
        // running find the queue closed when they hand over their result.
        subscriptions_.clear();
        events_->close();
    }

    awaitable<void> run() {
        PaneList list = roster_rx_.borrow_and_update();
        pane_windows_ = pane_window_map(*list);
        last_activity_ = state_.tuning.steady_now();
        listen_for_exits();
        asio::co_spawn(connection_.get_executor(), watch_writes(write_watch_, connection_.cutter(), state_.tuning),
                       asio::detached);

        ServerMessage panes = ServerMessage::Panes(*list);
        if (!co_await send(panes)) co_return;
        // A close asked for while the list was being written, or before.
        if (close_->is_raised()) co_return;
        // What the client sent while its pairing was being approved comes
        // before anything else, in the order it was sent.
        while (!carried_.empty()) {
            if (close_->is_raised() || !co_await handle_frame()) co_return;
        }

        next_tick_ = Clock::now() + kSessionTick;
        for (;;) {
            const Source source = co_await next_source();
            bool go_on = false;
            switch (source) {
                case Source::Close: go_on = false; break;
                case Source::Frame: go_on = co_await handle_frame(); break;
                case Source::Event: go_on = co_await handle_event(); break;
                case Source::Roster: go_on = co_await handle_roster(); break;
                case Source::Tick: go_on = co_await handle_tick(); break;
            }
            if (!go_on) co_return;
        }
    }

private:
    enum class Source { Close, Frame, Event, Roster, Tick };
    static constexpr unsigned kSources = 5;

    // "pty-exit" from any pane; the listener never waits, so an exit that
    // finds the queue full is lost and the pane's close gets another reason.
    void listen_for_exits() {
        SessionEventSender sender(events_);
        listener_ = app_.events->listen("pty-exit", [sender](const std::string& payload) mutable {
            auto id = parse_json(payload);
            if (!id || id->kind() != JsonValue::Kind::String) return;
            sender.try_push(SessionEvent(SessionEvent::PaneExited(id->as_string())));
        });
    }

    // While a pane's input is full, the client's frames stay unread, so TCP
    // holds the client back. The hold ends once the pane's program reads, or
    // the pane is gone; time held counts as activity, since the client's
    // input is waiting all along.
    bool input_held() {
        if (!held_input_) return false;
        if (!held_input_->has_room()) return true;
        held_input_.reset();
        last_activity_ = state_.tuning.steady_now();
        return false;
    }

    bool ready(Source s) {
        switch (s) {
            case Source::Close: return close_->is_raised();
            case Source::Frame: return !input_held() && (!carried_.empty() || connection_.readable());
            case Source::Event: return events_->size() > 0 || events_->is_closed();
            case Source::Roster: return roster_rx_.has_changed() || roster_rx_.is_closed();
            case Source::Tick: return Clock::now() >= next_tick_;
        }
        return false;
    }

    // The first ready source, polled in a fixed cyclic order from a random
    // start, so no busy source can starve another. Every wait here only
    // watches: what made a source ready stays there until it is handled.
    awaitable<Source> next_source() {
        using namespace asio::experimental::awaitable_operators;
        for (;;) {
            const unsigned start = std::uniform_int_distribution<unsigned>(0, kSources - 1)(rng_);
            for (unsigned i = 0; i < kSources; ++i) {
                const auto s = static_cast<Source>((start + i) % kSources);
                if (ready(s)) co_return s;
            }
            tick_timer_.expires_at(next_tick_);
            // Held, the session waits for the pane's room in place of the client's frames.
            auto frames = held_input_ ? held_input_->async_wait_room(asio::as_tuple(asio::use_awaitable))
                                      : connection_.async_wait_readable(asio::as_tuple(asio::use_awaitable));
            co_await (close_->async_wait(asio::as_tuple(asio::use_awaitable)) || std::move(frames) ||
                      events_->async_wait_readable(asio::as_tuple(asio::use_awaitable)) ||
                      roster_rx_.async_wait_changed(asio::as_tuple(asio::use_awaitable)) ||
                      tick_timer_.async_wait(asio::as_tuple(asio::use_awaitable)));
        }
    }

    // Every write of the loop goes through here, watched by watch_writes.
    awaitable<bool> watched(awaitable<bool> write) {
        write_watch_->writing_since = state_.tuning.steady_now();
        const bool ok = co_await std::move(write);
        write_watch_->writing_since.reset();
        co_return ok;
    }

    awaitable<bool> send(const ServerMessage& message) {
        return watched(send_server_message(connection_, message));
    }

    awaitable<bool> fail(RemoteErrorCode code, std::string_view text) {
        return watched(send_session_error(connection_, code, text));
    }

    // ---- client frames

    awaitable<bool> handle_frame() {
        std::optional<WsIncoming> frame;
        if (!carried_.empty()) {
            frame.emplace(std::move(carried_.front()));
            carried_.pop_front();
        } else {
            frame = connection_.try_receive();
        }
        if (!frame) co_return !connection_.ended();  // the stream ended or failed
        last_activity_ = state_.tuning.steady_now();
        switch (frame->kind) {
            case WsIncoming::Kind::Text: co_return co_await handle_text(frame->payload);
            case WsIncoming::Kind::Binary: co_return co_await handle_input(frame->payload);
            case WsIncoming::Kind::Close: co_return false;
            case WsIncoming::Kind::Ping:  // answered by the connection itself
            case WsIncoming::Kind::Pong: co_return true;
        }
        co_return true;
    }

    awaitable<bool> handle_text(const std::string& text) {
        auto parsed = parse_client_message(text);
        if (!parsed) co_return co_await fail(RemoteErrorCode::ProtoError, kUnparseableMessage);
        ClientMessage& message = *parsed;
        if (std::holds_alternative<ClientMessage::Hello>(message.value) ||
            std::holds_alternative<ClientMessage::Pair>(message.value))
            co_return co_await fail(RemoteErrorCode::ProtoError, "already authenticated");
        if (auto* m = std::get_if<ClientMessage::Subscribe>(&message.value)) co_return co_await subscribe(m->pane_id);
        if (auto* m = std::get_if<ClientMessage::Unsubscribe>(&message.value)) {
            subscriptions_.remove(m->pane_id);
            co_return true;
        }
        if (auto* m = std::get_if<ClientMessage::RequestSnapshot>(&message.value)) {
            if (!subscriptions_.await_snapshot(m->pane_id))
                co_return co_await fail(RemoteErrorCode::UnknownPane, "not subscribed");
            spawn_snapshot_request(m->pane_id);
            co_return true;
        }
        if (auto* m = std::get_if<ClientMessage::CreatePane>(&message.value)) {
            if (creations_in_flight_ >= kMaxCreationsInFlight)
                co_return co_await fail(RemoteErrorCode::NotPermitted, "too many panes are being created");
            const auto now = state_.tuning.steady_now();
            if (creations_in_window_ == 0 || now - creation_window_start_ >= kCreationWindow) {
                creation_window_start_ = now;
                creations_in_window_ = 0;
            }
            if (creations_in_window_ >= kMaxCreationsPerWindow)
                co_return co_await fail(RemoteErrorCode::NotPermitted, "too many panes created this minute");
            ++creations_in_flight_;
            ++creations_in_window_;
            asio::co_spawn(connection_.get_executor(), relay_create_pane(app_, m->cwd, SessionEventSender(events_)),
                           asio::detached);
            co_return true;
        }
        if (auto* m = std::get_if<ClientMessage::ClosePane>(&message.value)) {
            if (auto code = close_pane_action(state_, *app_.events, m->pane_id))
                co_return co_await fail(*code, *code == RemoteErrorCode::NotPermitted
                                                   ? "cannot close the last pane of a window"
                                                   : "cannot close that pane");
            co_return true;
        }
        if (auto* m = std::get_if<ClientMessage::Resize>(&message.value)) {
            if (!current_remote_config(state_).allowResize)
                co_return co_await fail(RemoteErrorCode::NotPermitted, "remote resize is disabled");
            if (auto code = remote_resize_pane(app_, m->pane_id, m->cols, m->rows))
                co_return co_await fail(*code, "cannot resize that pane");
            resized_panes_.insert(m->pane_id);
            co_return true;
        }
        if (auto* m = std::get_if<ClientMessage::Ping>(&message.value)) {
            ServerMessage pong = ServerMessage::Pong(m->t);
            co_return co_await send(pong);
        }
        co_return true;
    }

    awaitable<bool> handle_input(const std::string& bytes) {
        auto frame = decode_pane_frame(bytes_of(bytes));
        if (!frame) co_return co_await fail(RemoteErrorCode::ProtoError, "malformed binary frame");
        if (frame->kind != kPaneFrameInput) co_return co_await fail(RemoteErrorCode::ProtoError, "unexpected opcode");
        // Any pane of the registry, subscribed or not, listed or not.
        RemoteInputWritten written = remote_write_input(app_, frame->pane_id, frame->payload);
        if (written.error) co_return co_await fail(*written.error, "cannot write to that pane");
        held_input_ = std::move(written.full);
        co_return true;
    }

    awaitable<bool> subscribe(const std::string& pane_id) {
        if (subscriptions_.contains(pane_id)) {
            // Only a fresh snapshot; the forwarder goes on.
            spawn_snapshot_request(pane_id);
            subscriptions_.await_snapshot(pane_id);
            co_return true;
        }
        if (subscriptions_.full()) co_return co_await fail(RemoteErrorCode::NotPermitted, "too many subscriptions");
        auto rx = remote_subscribe_pane(app_, pane_id);
        if (!rx) co_return co_await fail(RemoteErrorCode::UnknownPane, "no such pane");
        subscriptions_.add(pane_id, start_pane_output_forwarder(connection_.get_executor(), pane_id, std::move(*rx),
                                                                SessionEventSender(events_)));
        spawn_snapshot_request(pane_id);
        co_return true;
    }

    void spawn_snapshot_request(const std::string& pane_id) {
        asio::co_spawn(connection_.get_executor(), request_pane_snapshot(app_, pane_id, SessionEventSender(events_)),
                       asio::detached);
    }

    // ---- the event queue

    awaitable<bool> handle_event() {
        std::optional<SessionEvent> event = events_->try_pop();
        if (!event) co_return !events_->is_closed();
        if (auto* e = std::get_if<SessionEvent::Output>(&event->value)) {
            if (!subscriptions_.on_output(e->pane_id, e->bytes.bytes())) co_return true;
            ServerMessage resync = ServerMessage::Resync(e->pane_id);
            co_return co_await send(resync);
        }
        if (auto* e = std::get_if<SessionEvent::Lagged>(&event->value)) {
            subscriptions_.on_lagged(e->pane_id);
            ServerMessage resync = ServerMessage::Resync(e->pane_id);
            co_return co_await send(resync);
        }
        if (auto* e = std::get_if<SessionEvent::Snapshot>(&event->value)) {
            ServerMessage snapshot(e->snapshot ? ServerMessage::Snapshot(e->pane_id, std::move(e->snapshot->serialized),
                                                                         e->snapshot->cols, e->snapshot->rows)
                                               : ServerMessage::Snapshot(e->pane_id, std::string(), 0, 0));
            if (!co_await send(snapshot)) co_return false;
            subscriptions_.on_snapshot_written(e->pane_id);
            co_return true;
        }
        if (auto* e = std::get_if<SessionEvent::PaneExited>(&event->value)) {
            exited_panes_.insert(std::move(e->pane_id));
            co_return true;
        }
        if (auto* e = std::get_if<SessionEvent::PaneCreated>(&event->value)) {
            --creations_in_flight_;
            // A new pane reaches the client with the next pane list.
            if (auto* code = std::get_if<RemoteErrorCode>(&e->result))
                co_return co_await fail(*code, "could not create a pane");
            co_return true;
        }
        co_return true;
    }

    // ---- roster changes

    awaitable<bool> handle_roster() {
        if (!roster_rx_.has_changed()) co_return !roster_rx_.is_closed();
        // Only the latest list counts: lists published in between are one change.
        PaneList list = roster_rx_.borrow_and_update();
        std::map<std::string, std::string> now = pane_window_map(*list);
        std::set<std::string> windows;
        for (const PaneInfo& p : *list) windows.insert(p.window);

        std::vector<std::pair<std::string, PaneCloseReason>> vanished;
        for (const auto& [id, window] : pane_windows_) {
            if (now.contains(id)) continue;
            PaneCloseReason reason = exited_panes_.erase(id) > 0 ? PaneCloseReason::Exit
                                     : windows.contains(window)  ? PaneCloseReason::Closed
                                                                 : PaneCloseReason::WindowClosed;
            vanished.emplace_back(id, reason);
        }
        pane_windows_ = std::move(now);
        for (auto& [id, reason] : vanished) {
            subscriptions_.remove(id);
            ServerMessage closed = ServerMessage::PaneClosed(std::move(id), reason);
            if (!co_await send(closed)) co_return false;
        }
        ServerMessage panes = ServerMessage::Panes(*list);
        co_return co_await send(panes);
    }

    // ---- the tick

    awaitable<bool> handle_tick() {
        const auto now = Clock::now();
        next_tick_ = now > next_tick_ + kLateTick ? now + kSessionTick : next_tick_ + kSessionTick;
        // Exactly the limit still counts as active.
        if (!input_held() && state_.tuning.steady_now() - last_activity_ > state_.tuning.idle_timeout) co_return false;
        for (auto& [pane_id, bytes] : subscriptions_.take_due()) {
            auto frame = encode_pane_frame(kPaneFrameOutput, pane_id, bytes_of(bytes));
            if (!frame) continue;  // an id no frame can carry: the bytes are dropped
            std::string wire(frame->begin(), frame->end());
            if (!co_await watched(connection_.send_binary(std::move(wire)))) co_return false;
        }
        co_return true;
    }

    ServerApp app_;
    RemoteState& state_;
    WsConnection& connection_;
    std::shared_ptr<async::CloseSignal> close_;
    std::deque<WsIncoming> carried_;
    std::shared_ptr<SessionEventQueue> events_;
    async::LatestReceiver<PaneList> roster_rx_;
    asio::steady_timer tick_timer_;
    std::minstd_rand rng_;

    SubscriptionTable subscriptions_;
    std::map<std::string, std::string> pane_windows_;
    std::set<std::string> exited_panes_;
    std::chrono::steady_clock::time_point last_activity_;
    Clock::time_point next_tick_;
    std::optional<std::uint64_t> listener_;
    std::set<std::string> resized_panes_;  // panes this phone gave a size
    std::shared_ptr<terminal::PaneInput> held_input_;  // a full pane input the client waits on
    std::shared_ptr<WriteWatch> write_watch_ = std::make_shared<WriteWatch>();
    std::size_t creations_in_flight_ = 0;  // "createPane" not yet answered by its task
    std::chrono::steady_clock::time_point creation_window_start_{};
    std::uint32_t creations_in_window_ = 0;
};

}  // namespace

awaitable<void> session_main_loop(ServerApp app, WsConnection& connection, std::shared_ptr<async::CloseSignal> close,
                                  std::deque<WsIncoming> carried) {
    SessionLoop loop(std::move(app), connection, std::move(close), std::move(carried));
    co_await loop.run();
}

}  // namespace qm::remote
