#include "remote/panes/pane_actions.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <variant>

#include "port/app_handle.hpp"
#include "remote/event_payloads.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"

namespace qm::remote {
namespace {

namespace asio = boost::asio;

asio::awaitable<SessionEvent::PaneCreated> create_pane(const ServerApp& app, std::optional<std::string> cwd) {
    using namespace asio::experimental::awaitable_operators;
    RemoteState& state = *app.state;

    std::optional<std::string> target = focused_window(state);
    if (!target) co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);
    if (!cwd) {
        auto roster = state.roster.lock();
        if (!roster.poisoned()) cwd = focused_pane_cwd(*roster, *target);
    }

    // Taken before the request goes out, so a page that publishes the new pane
    // while the request is still being sent is not missed.
    async::LatestReceiver<PaneList> list = state.pane_list_tx.subscribe();
    const std::vector<std::string> seen_before = pane_ids_of(*list.borrow_and_update());

    RemoteAction action{*target, "create_pane", std::nullopt, std::move(cwd)};
    if (!app.events->emit_to(*target, kRemoteActionEvent, remote_action_json(action)))
        co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);

    asio::steady_timer deadline(co_await asio::this_coro::executor, state.tuning.create_timeout);
    auto appeared = wait_for_new_pane(list, seen_before);
    auto expired = deadline.async_wait(asio::use_awaitable);
    auto first = co_await (std::move(appeared) || std::move(expired));
    if (first.index() == 0) {
        if (std::optional<std::string>& id = std::get<0>(first)) co_return SessionEvent::PaneCreated(std::move(*id));
    }
    co_return SessionEvent::PaneCreated(RemoteErrorCode::NoWindow);
}

}  // namespace

asio::awaitable<void> relay_create_pane(ServerApp app, std::optional<std::string> cwd, SessionEventSender events) {
    SessionEvent item(co_await create_pane(app, std::move(cwd)));
    co_await events.push(std::move(item));
}

asio::awaitable<std::optional<std::string>> wait_for_new_pane(async::LatestReceiver<PaneList>& list,
                                                              const std::vector<std::string>& seen_before) {
    for (;;) {
        // The wait takes nothing, so losing a select against a deadline leaves the receiver as it was.
        co_await list.async_wait_changed(asio::use_awaitable);
        if (!list.has_changed()) {
            if (list.is_closed()) co_return std::nullopt;
            continue;
        }
        PaneList current = list.borrow_and_update();
        for (const PaneInfo& pane : *current)
            if (std::find(seen_before.begin(), seen_before.end(), pane.id) == seen_before.end()) co_return pane.id;
    }
}

std::optional<RemoteErrorCode> close_pane_action(RemoteState& state, port::AppHandle& events, std::string_view pane_id) {
    std::optional<std::string> window = find_pane_window(state, pane_id);
    if (!window) return RemoteErrorCode::UnknownPane;
    RemoteAction action{*window, "close_pane", std::string(pane_id), std::nullopt};
    if (!events.emit_to(*window, kRemoteActionEvent, remote_action_json(action)))
        return RemoteErrorCode::NoWindow;
    return std::nullopt;
}

}  // namespace qm::remote
