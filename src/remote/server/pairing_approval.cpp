/*
 * Holds a pairing connection until its request is approved, refused or abandoned. Each pass of the
 * loop in await_pairing_approval marks the roster and server channels as seen, checks every way
 * the wait can end, and then sleeps until something changes. A wake-up carries no verdict of its
 * own: the next pass reads the state again. Frames that arrive meanwhile are kept in `carried`, in
 * order, for the caller.
 */
#include "remote/server/pairing_approval.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "remote/remote_state.hpp"
#include "remote/server/ws_inbox.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::remote {
namespace {

namespace asio = boost::asio;

// A poisoned roster counts as not holding the window, which ends the wait in a refusal.
bool window_published(RemoteState& state, const std::string& window) {
    auto roster = state.roster.lock();
    if (roster.poisoned()) {
        roster.unlock();
        return false;
    }
    return roster->windows.contains(window);
}

// A receiver that wakes when the server of `generation` stops; none when it
// is not running any more.
std::optional<async::LatestReceiver<bool>> watch_server(RemoteState& state, std::uint64_t generation) {
    auto server = state.server.lock();
    if (server.poisoned()) {
        server.unlock();
        return std::nullopt;
    }
    // Compared and subscribed under one lock, so the receiver belongs to the server of this very
    // generation.
    if (!*server || (*server)->generation != generation) return std::nullopt;
    return (*server)->shutdown.subscribe();
}

// Moves what the phone has sent into `carried`; true when it has closed or
// its stream has ended.
bool take_frames(WsConnection& connection, std::deque<WsIncoming>& carried, std::size_t& carried_bytes) {
    // Both limits are tested before a frame is taken, so the last one may carry the total past
    // kMaxBytes.
    while (carried.size() < WsInbox::kMaxItems && carried_bytes < WsInbox::kMaxBytes) {
        std::optional<WsIncoming> frame = connection.try_receive();
        if (!frame) return connection.ended();
        // The close itself is not carried, but frames taken before it stay in `carried`.
        if (frame->kind == WsIncoming::Kind::Close) return true;
        carried_bytes += frame->payload.size();
        carried.push_back(std::move(*frame));
    }
    return false;
}

}  // namespace

asio::awaitable<ApprovalOutcome> await_pairing_approval(const ServerApp& app, WsConnection& connection,
                                                        std::uint64_t generation, const std::string& window,
                                                        async::OneShotReceiver<bool>& answer,
                                                        std::deque<WsIncoming>& carried) {
    using namespace asio::experimental::awaitable_operators;
    RemoteState& state = *app.state;

    // Set once, outside the loop, so wake-ups do not extend the time allowed.
    asio::steady_timer deadline(connection.get_executor(), state.tuning.approval_timeout);
    async::LatestReceiver<PaneList> roster = state.pane_list_tx.subscribe();
    std::optional<async::LatestReceiver<bool>> server = watch_server(state, generation);
    if (!server) co_return ApprovalOutcome::Refused;
    std::size_t carried_bytes = 0;
    // Frames the caller already carried count towards the same limits.
    for (const WsIncoming& f : carried) carried_bytes += f.payload.size();

    for (;;) {
        // Marked seen before the state is looked at: a change after this wakes the wait below.
        (void)roster.borrow_and_update();
        (void)server->borrow_and_update();
        // Looked at first, so an answer that is already there wins over a closed connection, a
        // stopped server or a passed deadline found in the same pass.
        if (std::optional<bool> approved = answer.try_take())
            co_return *approved ? ApprovalOutcome::Approved : ApprovalOutcome::Refused;
        if (answer.is_closed()) co_return ApprovalOutcome::Refused;
        if (take_frames(connection, carried, carried_bytes)) co_return ApprovalOutcome::ClientGone;
        if (!is_current_server(state, generation) || server->is_closed()) co_return ApprovalOutcome::Refused;
        if (!window_published(state, window)) co_return ApprovalOutcome::Refused;
        // The clock is compared here because the result of the timer's wait is discarded below.
        if (deadline.expiry() <= asio::steady_timer::clock_type::now()) co_return ApprovalOutcome::Refused;

        // These waits are made anew in each pass, and the first to finish cancels the others.
        // as_tuple turns an error into an ordinary result, so a failed wait also ends the sleep
        // instead of throwing.
        auto answered = answer.async_wait(asio::as_tuple(asio::use_awaitable));
        auto expired = deadline.async_wait(asio::as_tuple(asio::use_awaitable));
        auto republished = roster.async_wait_changed(asio::as_tuple(asio::use_awaitable));
        auto switched = server->async_wait_changed(asio::as_tuple(asio::use_awaitable));
        // With `carried` full, take_frames leaves further frames unread; waiting for readability
        // could then finish at once each time and spin the loop.
        const bool room = carried.size() < WsInbox::kMaxItems && carried_bytes < WsInbox::kMaxBytes;
        if (room) {
            auto sent = connection.async_wait_readable(asio::as_tuple(asio::use_awaitable));
            co_await (std::move(answered) || std::move(expired) || std::move(republished) || std::move(switched) ||
                      std::move(sent));
        } else {
            co_await (std::move(answered) || std::move(expired) || std::move(republished) || std::move(switched));
        }
    }
}

}  // namespace qm::remote
