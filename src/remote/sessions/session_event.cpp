#include "remote/sessions/session_event.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::remote {

boost::asio::awaitable<bool> SessionEventSender::push_until(SessionEvent event, async::CloseSignal& stop) {
    using namespace boost::asio::experimental::awaitable_operators;
    namespace asio = boost::asio;
    std::shared_ptr<SessionEventQueue> queue = queue_;
    for (;;) {
        if (stop.is_raised()) co_return false;
        switch (queue->try_push(std::move(event))) {
            case SessionEventQueue::PushResult::Pushed: co_return true;
            case SessionEventQueue::PushResult::Closed: co_return false;
            case SessionEventQueue::PushResult::Full: break;
        }
        // Neither wait takes anything, so the one that loses is simply dropped.
        co_await (queue->async_wait_writable(asio::as_tuple(asio::use_awaitable)) ||
                  stop.async_wait(asio::as_tuple(asio::use_awaitable)));
    }
}

}  // namespace qm::remote
