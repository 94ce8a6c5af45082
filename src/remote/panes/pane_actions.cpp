#include "remote/panes/pane_actions.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <variant>

#include "common/oneshot.hpp"
#include "port/app_handle.hpp"
#include "remote/event_payloads.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {
namespace {

namespace asio = boost::asio;

// Drops the request's entry if it is still waiting.
void forget_creation(RemoteState& state, std::uint64_t request_id) {
    auto pending = state.pending_creations.lock();
    if (pending.poisoned()) return pending.unlock();
    pending->erase(request_id);
}

asio::awaitable<SessionEvent::PaneCreated> create_pane(const ServerApp& app, std::optional<std::string> cwd) {
    using namespace asio::experimental::awaitable_operators;
    RemoteState& state = *app.state;

    std::optional<std::string> target = focused_window(state);
    if (!target) co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);
    if (!cwd) {
        auto roster = state.roster.lock();
        if (!roster.poisoned()) cwd = focused_pane_cwd(*roster, *target);
    }

    // The page answers this request by its id with the pane it made, or with
    // none; so the answer is the pane made for this request, never one the
    // user opened at the same moment.
    const std::uint64_t request_id = state.next_id();
    auto channel = async::oneshot<CreatedPane>();
    async::OneShotReceiver<CreatedPane> answer_rx = std::move(channel.second);
    {
        auto pending = state.pending_creations.lock();
        if (pending.poisoned()) {
            pending.unlock();
            co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);
        }
        pending->insert_or_assign(request_id, std::move(channel.first));
    }

    RemoteAction action{*target, "create_pane", std::nullopt, std::move(cwd), request_id};
    if (!app.events->emit_to(*target, kRemoteActionEvent, remote_action_json(action))) {
        forget_creation(state, request_id);
        co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);
    }

    asio::steady_timer deadline(co_await asio::this_coro::executor, state.tuning.create_timeout);
    auto answered = answer_rx.async_wait(asio::use_awaitable);
    auto expired = deadline.async_wait(asio::use_awaitable);
    co_await (std::move(answered) || std::move(expired));

    std::optional<CreatedPane> answer = answer_rx.try_take();
    {
        // Closed before the entry goes, so an answer racing with the end finds
        // nobody waiting and the page takes its pane back.
        async::OneShotReceiver<CreatedPane> closing(std::move(answer_rx));
    }
    forget_creation(state, request_id);
    if (answer && answer->pane_id) co_return SessionEvent::PaneCreated(std::move(*answer->pane_id));
    co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);
}

}  // namespace

asio::awaitable<void> relay_create_pane(ServerApp app, std::optional<std::string> cwd, SessionEventSender events) {
    SessionEvent item(co_await create_pane(app, std::move(cwd)));
    co_await events.push(std::move(item));
}

Result<bool> complete_pane_creation(RemoteState& state, std::uint64_t request_id,
                                    std::optional<std::string> pane_id) {
    auto pending = state.pending_creations.lock();
    if (pending.poisoned()) return poisoned_lock_error(pending);
    auto it = pending->find(request_id);
    if (it == pending->end()) return false;
    async::OneShotSender<CreatedPane> answer = std::move(it->second);
    pending->erase(it);
    pending.unlock();
    return answer.send(CreatedPane{std::move(pane_id)});
}

std::optional<RemoteErrorCode> close_pane_action(RemoteState& state, port::AppHandle& events, std::string_view pane_id) {
    std::optional<std::string> window = find_pane_window(state, pane_id);
    if (!window) return RemoteErrorCode::UnknownPane;
    // Closing a window's last pane closes the window, and closing the last
    // window quits the program; the desktop asks before that, a phone cannot.
    if (window_pane_count(state, *window) <= 1) return RemoteErrorCode::NotPermitted;
    RemoteAction action{*window, "close_pane", std::string(pane_id), std::nullopt, std::nullopt};
    if (!events.emit_to(*window, kRemoteActionEvent, remote_action_json(action)))
        return RemoteErrorCode::NoWindow;
    return std::nullopt;
}

}  // namespace qm::remote
