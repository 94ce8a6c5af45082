#pragma once
// What reaches a session's loop from the tasks that work for it: the output
// forwarders of its subscribed panes, its "pty-exit" listener, and the
// snapshot and create-pane relays. They reach it only through its event queue.
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/bounded_queue.hpp"
#include "common/close_signal.hpp"
#include "remote/panes/pane_snapshot.hpp"
#include "remote/remote_error_code.hpp"
#include "terminal/chunk.hpp"

namespace qm::remote {

// One item of a session's event queue. The variants have constructors so that
// no braced aggregate temporary is ever written inside a co_await expression
// (g++ 12 destroys those twice).
struct SessionEvent {
    // One chunk of a subscribed pane's output, from its forwarder.
    struct Output {
        Output(std::string pane_id, terminal::Chunk bytes) : pane_id(std::move(pane_id)), bytes(std::move(bytes)) {}
        std::string pane_id;
        terminal::Chunk bytes;  // shared with the pane's other receivers, never copied
    };
    // The forwarder fell behind the pane's output and chunks were skipped.
    struct Lagged {
        explicit Lagged(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
    };
    // The pane's shell ended ("pty-exit").
    struct PaneExited {
        explicit PaneExited(std::string pane_id) : pane_id(std::move(pane_id)) {}
        std::string pane_id;
    };
    // A window's answer to a snapshot request; none when no answer came.
    struct Snapshot {
        Snapshot(std::string pane_id, std::optional<PaneSnapshot> snapshot)
            : pane_id(std::move(pane_id)), snapshot(std::move(snapshot)) {}
        std::string pane_id;
        std::optional<PaneSnapshot> snapshot;
    };
    // How a remote pane creation ended: the new pane's id, or why it failed.
    struct PaneCreated {
        explicit PaneCreated(std::string pane_id) : result(std::move(pane_id)) {}
        explicit PaneCreated(RemoteErrorCode code) : result(code) {}
        std::variant<std::string, RemoteErrorCode> result;
    };

    using Variant = std::variant<Output, Lagged, PaneExited, Snapshot, PaneCreated>;

    template <class T>
        requires std::constructible_from<Variant, T&&>
    SessionEvent(T&& v) : value(std::forward<T>(v)) {}

    Variant value;
};

// Producers wait for room rather than drop, so a slow phone slows its
// forwarders down instead of losing output; 256 items keep a burst of small
// chunks from blocking them at once.
inline constexpr std::size_t kSessionEventCapacity = 256;

using SessionEventQueue = async::BoundedQueue<SessionEvent>;

// The session's own end of a new, empty queue. The session closes it when it
// ends, which tells every producer that the session has gone.
inline std::shared_ptr<SessionEventQueue> make_session_event_queue() {
    return std::make_shared<SessionEventQueue>(kSessionEventCapacity);
}

// A producer's end of a session's queue; copies are cheap and share the queue.
class SessionEventSender {
public:
    explicit SessionEventSender(std::shared_ptr<SessionEventQueue> queue) : queue_(std::move(queue)) {}

    // Waits for room. False when the session has ended: the event is dropped.
    boost::asio::awaitable<bool> push(SessionEvent event) {
        std::shared_ptr<SessionEventQueue> queue = queue_;  // the queue outlives this call, whatever happens to *this
        co_return co_await queue->push(std::move(event));
    }

    // Waits for room unless `stop` is raised first. False when the session has
    // ended or `stop` was raised: the event is dropped. For a task the session
    // itself may abort, such as a pane's forwarder.
    boost::asio::awaitable<bool> push_until(SessionEvent event, async::CloseSignal& stop);

    // Without waiting. False when the queue is full or the session has ended:
    // the event is dropped.
    bool try_push(SessionEvent event) {
        return queue_->try_push(std::move(event)) == SessionEventQueue::PushResult::Pushed;
    }

private:
    std::shared_ptr<SessionEventQueue> queue_;
};

}  // namespace qm::remote
