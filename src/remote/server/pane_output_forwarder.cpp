/*
 * Pumps one pane's output from its broadcast into a session's event queue, in a detached coroutine
 * that ends itself. Each round checks the stop signal, tries to take one item, then either pushes
 * an event or sleeps until there is something to do. While the session's queue is full the loop
 * takes nothing more, so a slow client shows up as a Lagged event rather than as a growing queue.
 */
#include "remote/server/pane_output_forwarder.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::remote {

namespace asio = boost::asio;

asio::awaitable<void> pane_output_forwarder(std::string pane_id, terminal::BroadcastReceiver<terminal::Chunk> rx,
                                            SessionEventSender events, std::shared_ptr<async::CloseSignal> stop) {
    using namespace asio::experimental::awaitable_operators;
    using Recv = terminal::BroadcastRecv<terminal::Chunk>;
    for (;;) {
        // The wait below does not tell which side ended it, so a raised stop is noticed here,
        // before another chunk is taken.
        if (stop->is_raised()) co_return;
        Recv next = rx.try_recv();
        switch (next.kind) {
            case Recv::Kind::Item: {
                SessionEvent item = SessionEvent::Output(pane_id, std::move(next.item));
                if (!co_await events.push_until(std::move(item), *stop)) co_return;
                break;
            }
            case Recv::Kind::Lagged: {
                // The receiver already moved on to the oldest chunk still held.
                SessionEvent item = SessionEvent::Lagged(pane_id);
                if (!co_await events.push_until(std::move(item), *stop)) co_return;
                break;
            }
            case Recv::Kind::Closed: co_return;
            case Recv::Kind::Empty:
                // Neither wait takes anything; the chunk is taken by try_recv above.
                co_await (rx.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                          stop->async_wait(asio::as_tuple(asio::use_awaitable)));
                break;
        }
    }
}

ForwarderHandle start_pane_output_forwarder(const asio::any_io_executor& executor, std::string pane_id,
                                            terminal::BroadcastReceiver<terminal::Chunk> rx,
                                            SessionEventSender events) {
    auto stop = std::make_shared<async::CloseSignal>();
    // The coroutine outlives this call, so it takes its arguments by value; it shares `stop` with
    // the returned handle, and the signal lives until both have let go.
    asio::co_spawn(executor, pane_output_forwarder(std::move(pane_id), std::move(rx), std::move(events), stop),
                   asio::detached);
    return ForwarderHandle(std::move(stop));
}

}  // namespace qm::remote
