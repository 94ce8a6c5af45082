#pragma once
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace qm::async {

// The waits of our queues, cells and signals park here. A wait only watches a
// condition of its owner and takes nothing from it, so a wait that loses a
// select (`a || b`) and is cancelled leaves the owner exactly as it was: the
// item it would have seen is still there for the next try_*.
//
// The list is guarded by its owner's mutex. A wait checks its condition under
// that mutex when it starts and completes at once (never inline) when the
// condition already holds; otherwise it parks until the owner calls wake_all()
// with the mutex held. Waits complete on their handler's executor with no
// error, or with operation_aborted when cancelled. As with every Asio
// operation, cancellation must be emitted on the waiter's own executor or
// strand, and the owner must outlive its parked waits.
class WaitList {
public:
    explicit WaitList(std::mutex& guard) : guard_(guard) {}
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;

    // Completion signature void(error_code). `ready` runs under the guard.
    template <class Ready, class Token = boost::asio::use_awaitable_t<>>
    auto async_wait(Ready ready, Token&& token = {}) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this](auto handler, Ready r) { start(std::move(handler), r); }, token, std::move(ready));
    }

    // Completes every parked wait. Call with the guard held.
    void wake_all() {
        auto parked = std::move(parked_);
        parked_.clear();
        for (auto& node : parked) {
            node->parked = false;
            node->complete({});
        }
    }

    // Whether any wait is parked. Call with the guard held.
    bool empty() const { return parked_.empty(); }

private:
    struct Node {
        virtual ~Node() = default;
        virtual void complete(boost::system::error_code ec) = 0;
        bool parked = false;
        std::list<std::shared_ptr<Node>>::iterator where;
    };

    template <class Handler, class WorkExecutor>
    struct NodeFor final : Node {
        NodeFor(Handler h, WorkExecutor w) : handler(std::move(h)), work(std::move(w)) {}
        // Runs at most once: the guard decides who took the node off the list.
        void complete(boost::system::error_code ec) override {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            boost::asio::post(work, [h = std::move(handler), slot, ec]() mutable {
                // The slot must not call into this wait once its handler has run.
                if (slot.is_connected()) slot.clear();
                std::move(h)(ec);
            });
        }
        Handler handler;
        WorkExecutor work;  // keeps the handler's executor from running out of work while parked
    };

    struct Cancel {
        Cancel(WaitList* l, std::weak_ptr<Node> n) : list(l), node(std::move(n)) {}
        WaitList* list;
        std::weak_ptr<Node> node;
        void operator()(boost::asio::cancellation_type_t type) const {
            using boost::asio::cancellation_type;
            if ((type & (cancellation_type::terminal | cancellation_type::partial | cancellation_type::total)) ==
                cancellation_type::none)
                return;
            list->cancel(node);
        }
    };

    template <class Handler, class Ready>
    void start(Handler handler, Ready& ready) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto executor = boost::asio::get_associated_executor(handler);
        auto work = boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked);
        std::shared_ptr<Node> node =
            std::make_shared<NodeFor<Handler, decltype(work)>>(std::move(handler), std::move(work));
        // Installed before the node becomes visible to wakers, so the slot is never
        // written while a completion on another thread may be clearing it.
        if (slot.is_connected()) slot.template emplace<Cancel>(this, std::weak_ptr<Node>(node));
        {
            std::lock_guard<std::mutex> lock(guard_);
            if (!ready()) {
                node->parked = true;
                node->where = parked_.insert(parked_.end(), node);
                return;
            }
        }
        node->complete({});
    }

    void cancel(const std::weak_ptr<Node>& weak) {
        std::shared_ptr<Node> node;
        {
            std::lock_guard<std::mutex> lock(guard_);
            node = weak.lock();
            if (!node || !node->parked) return;
            node->parked = false;
            parked_.erase(node->where);
        }
        node->complete(boost::asio::error::operation_aborted);
    }

    std::mutex& guard_;
    std::list<std::shared_ptr<Node>> parked_;
};

}  // namespace qm::async
