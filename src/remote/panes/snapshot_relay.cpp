#include "remote/panes/snapshot_relay.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "common/oneshot.hpp"
#include "port/app_handle.hpp"
#include "remote/event_payloads.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {
namespace {

namespace asio = boost::asio;

// Drops the request's entry if it is still waiting; false when the lock is poisoned.
bool forget_request(RemoteState& state, std::uint64_t request_id) {
    auto pending = state.pending_snapshots.lock();
    if (pending.poisoned()) {
        pending.unlock();
        return false;
    }
    pending->erase(request_id);
    return true;
}

asio::awaitable<std::optional<PaneSnapshot>> ask_for_snapshot(const ServerApp& app, const std::string& pane_id) {
    using namespace asio::experimental::awaitable_operators;
    RemoteState& state = *app.state;

    std::optional<std::string> window = find_pane_window(state, pane_id);
    if (!window) co_return std::nullopt;

    const std::uint64_t request_id = state.next_id();
    // Named ends rather than a structured binding: g++ 12 mishandles those in coroutine frames.
    auto channel = async::oneshot<PaneSnapshot>();
    async::OneShotReceiver<PaneSnapshot> answer_rx = std::move(channel.second);
    {
        auto pending = state.pending_snapshots.lock();
        if (pending.poisoned()) {
            pending.unlock();
            co_return std::nullopt;
        }
        pending->insert_or_assign(request_id, std::move(channel.first));
    }

    SnapshotRequest request{*window, request_id, pane_id};
    if (!app.events->emit_to(*window, kSnapshotRequestEvent, snapshot_request_json(request))) {
        forget_request(state, request_id);
        co_return std::nullopt;
    }

    // An answer given while the request was being sent is already waiting and ends this at once.
    asio::steady_timer deadline(co_await asio::this_coro::executor, state.tuning.snapshot_timeout);
    auto answered = answer_rx.async_wait(asio::use_awaitable);
    auto expired = deadline.async_wait(asio::use_awaitable);
    co_await (std::move(answered) || std::move(expired));

    std::optional<PaneSnapshot> snapshot = answer_rx.try_take();
    {
        // Closed before the entry goes, so an answer racing with the end is dropped, not kept.
        async::OneShotReceiver<PaneSnapshot> closing(std::move(answer_rx));
    }
    if (!forget_request(state, request_id)) co_return std::nullopt;
    co_return snapshot;
}

}  // namespace

asio::awaitable<void> request_pane_snapshot(ServerApp app, std::string pane_id, SessionEventSender events) {
    std::optional<PaneSnapshot> snapshot = co_await ask_for_snapshot(app, pane_id);
    SessionEvent item(SessionEvent::Snapshot(std::move(pane_id), std::move(snapshot)));
    co_await events.push(std::move(item));
}

VoidResult complete_snapshot_request(RemoteState& state, std::uint64_t request_id, PaneSnapshot snapshot) {
    auto pending = state.pending_snapshots.lock();
    if (pending.poisoned()) return poisoned_lock_error(pending);
    auto it = pending->find(request_id);
    if (it == pending->end()) return Unit{};
    async::OneShotSender<PaneSnapshot> answer = std::move(it->second);
    pending->erase(it);
    // A waiter that has already given up drops it.
    answer.send(std::move(snapshot));
    return Unit{};
}

}  // namespace qm::remote
