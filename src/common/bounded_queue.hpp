#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "common/wait_list.hpp"

namespace qm::async {

// A first-in first-out queue of at most `capacity` items, shared by any number
// of producers and consumers on any threads. Closing it refuses further items
// but keeps the queued ones for the consumer, which sees the end only once it
// has drained them.
//
// To wait on the queue together with other things, select on
// async_wait_readable() (it takes nothing) and then drain with try_pop(). pop()
// takes an item, so it must not be a branch of a select: a select keeps only
// one branch's result and would drop an item taken by the other.
template <class T>
class BoundedQueue {
public:
    enum class PushResult { Pushed, Full, Closed };

    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Moves from `value` only when it was queued.
    PushResult try_push(T&& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return PushResult::Closed;
        if (items_.size() >= capacity_) return PushResult::Full;
        items_.push_back(std::move(value));
        readable_.wake_all();
        return PushResult::Pushed;
    }

    std::optional<T> try_pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        writable_.wake_all();
        return item;
    }

    // Completes once an item is queued or the queue is closed.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_readable(Token&& token = {}) {
        return readable_.async_wait([this] { return closed_ || !items_.empty(); }, std::forward<Token>(token));
    }

    // Completes once there is room or the queue is closed.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_writable(Token&& token = {}) {
        return writable_.async_wait([this] { return closed_ || items_.size() < capacity_; },
                                    std::forward<Token>(token));
    }

    // Waits for room; false when the queue was closed first (the item is dropped).
    boost::asio::awaitable<bool> push(T value) {
        for (;;) {
            switch (try_push(std::move(value))) {
                case PushResult::Pushed: co_return true;
                case PushResult::Closed: co_return false;
                case PushResult::Full: break;
            }
            co_await async_wait_writable(boost::asio::use_awaitable);
        }
    }

    // Waits for an item; none once the queue is closed and drained.
    boost::asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            if (auto item = try_pop()) co_return item;
            if (is_closed()) co_return std::nullopt;
            co_await async_wait_readable(boost::asio::use_awaitable);
        }
    }

    // Idempotent. Queued items stay.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        readable_.wake_all();
        writable_.wake_all();
    }

    bool is_closed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<T> items_;
    bool closed_ = false;
    WaitList readable_{mutex_};
    WaitList writable_{mutex_};
};

}  // namespace qm::async
