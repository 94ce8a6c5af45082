#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/wait_list.hpp"

namespace qm::terminal {

// A broadcast queue of at most `capacity` entries: every receiver reads every
// entry sent after it subscribed, at its own pace, and sending never waits.
// When the queue is full the oldest entry is overwritten; a receiver that was
// overtaken learns how many entries it missed and goes on with the oldest one
// still held. Once the sender is gone, receivers read what is left and then
// see the queue closed. A send with no receiver drops the entry.
//
// Receivers wait either from a thread (wait_for) or from an Asio coroutine
// (async_wait). Neither wait takes an entry, so an async_wait may lose a select
// (`a || b`) without losing anything: take entries with try_recv afterwards.

template <class T>
struct BroadcastRecv {
    enum class Kind { Item, Lagged, Empty, Closed };
    Kind kind = Kind::Empty;
    T item{};                  // with Item
    std::uint64_t missed = 0;  // with Lagged: entries overwritten before this receiver read them
};

namespace detail {
template <class T>
struct BroadcastCore {
    explicit BroadcastCore(std::size_t capacity) : slots(capacity == 0 ? 1 : capacity) {}

    std::mutex mutex;
    std::vector<T> slots;    // the entry numbered n sits at n % slots.size()
    std::uint64_t sent = 0;  // entries sent so far: the number of the next one
    bool closed = false;
    // Changed under the mutex; read without it by a sender deciding whether a
    // copy is worth making.
    std::atomic<std::size_t> receivers{0};
    int thread_waiters = 0;
    std::condition_variable thread_wake;
    async::WaitList readable{mutex};

    // Wakes the coroutine waits (with the mutex held) and tells whether
    // threads wait too; those are woken after the mutex is released, so they
    // do not wake only to block on it.
    bool wake_locked() {
        readable.wake_all();
        return thread_waiters > 0;
    }
};
}  // namespace detail

template <class T>
class BroadcastReceiver {
public:
    using Recv = BroadcastRecv<T>;

    BroadcastReceiver(BroadcastReceiver&& o) noexcept : core_(std::move(o.core_)), next_(o.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
        if (this != &o) {
            release();
            core_ = std::move(o.core_);
            next_ = o.next_;
        }
        return *this;
    }
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() { release(); }

    // The next entry, a lag report, Empty while nothing new was sent, or Closed
    // once the sender is gone and everything held was read.
    Recv try_recv() {
        std::lock_guard<std::mutex> lock(core_->mutex);
        const std::uint64_t capacity = core_->slots.size();
        if (next_ < core_->sent) {
            const std::uint64_t oldest = core_->sent > capacity ? core_->sent - capacity : 0;
            if (next_ < oldest) {
                Recv r{Recv::Kind::Lagged, T{}, oldest - next_};
                next_ = oldest;
                return r;
            }
            Recv r{Recv::Kind::Item, core_->slots[next_ % capacity], 0};
            ++next_;
            return r;
        }
        return Recv{core_->closed ? Recv::Kind::Closed : Recv::Kind::Empty, T{}, 0};
    }

    // Blocks the calling thread until try_recv has something other than Empty
    // to say, or the timeout passes. True when it has.
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(core_->mutex);
        ++core_->thread_waiters;
        bool ready = core_->thread_wake.wait_for(lock, timeout, [&] { return readable_locked(); });
        --core_->thread_waiters;
        return ready;
    }

    // Threads blocked in wait_for on this queue now. For tests that must know a
    // wait has begun before they send.
    int waiting_threads_for_test() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->thread_waiters;
    }

    // Completes (signature void(error_code)) once try_recv has something other
    // than Empty to say. Takes nothing. The receiver must outlive the wait.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait(Token&& token = {}) {
        auto* core = core_.get();
        const std::uint64_t next = next_;
        return core->readable.async_wait([core, next] { return core->closed || core->sent != next; },
                                         std::forward<Token>(token));
    }

    // Waits for and takes the next result other than Empty. Not for a branch
    // of a select: it takes what it completes with.
    boost::asio::awaitable<Recv> recv() {
        for (;;) {
            Recv r = try_recv();
            if (r.kind != Recv::Kind::Empty) co_return r;
            co_await async_wait(boost::asio::use_awaitable);
        }
    }

private:
    template <class>
    friend class BroadcastSender;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastCore<T>> core, std::uint64_t next)
        : core_(std::move(core)), next_(next) {}

    bool readable_locked() const { return core_->closed || next_ < core_->sent; }

    void release() {
        if (!core_) return;
        // Let go of the core only after its mutex: this may be the last reference.
        auto core = std::move(core_);
        std::lock_guard<std::mutex> lock(core->mutex);
        // The last receiver gone: what is held will never be read.
        if (core->receivers.fetch_sub(1) == 1)
            for (T& slot : core->slots) slot = T{};
    }

    std::shared_ptr<detail::BroadcastCore<T>> core_;
    std::uint64_t next_ = 0;  // number of the next entry this receiver reads
};

template <class T>
class BroadcastSender {
public:
    explicit BroadcastSender(std::size_t capacity)
        : core_(std::make_shared<detail::BroadcastCore<T>>(capacity)) {}
    BroadcastSender(BroadcastSender&& o) noexcept : core_(std::move(o.core_)), held_(std::exchange(o.held_, false)) {}
    BroadcastSender& operator=(BroadcastSender&& o) noexcept {
        if (this != &o) {
            close();
            core_ = std::move(o.core_);
            held_ = std::exchange(o.held_, false);
        }
        return *this;
    }
    BroadcastSender(const BroadcastSender&) = delete;
    BroadcastSender& operator=(const BroadcastSender&) = delete;
    ~BroadcastSender() { close(); }

    // Never waits. False, with the entry dropped, when no receiver exists.
    bool send(T value) { return put(std::move(value), true); }

    // As send, but the receivers already waiting stay asleep until wake(): a
    // sender with more entries at hand pays one wake-up for the lot, and so do
    // the receivers. A receiver that looks meanwhile sees the entry.
    bool send_held(T value) { return put(std::move(value), false); }

    // Wakes the receivers that wait for entries sent with send_held. Costs
    // nothing when no entry is held.
    void wake() {
        if (!held_) return;
        held_ = false;
        bool threads_wait;
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            threads_wait = core_->wake_locked();
        }
        if (threads_wait) core_->thread_wake.notify_all();
    }

    // Sequentially consistent, so a sender that counted its entry before this
    // read sees a receiver that was made before the count was read.
    std::size_t receiver_count() const { return core_->receivers.load(); }

    // A receiver that sees only entries sent after it was made.
    BroadcastReceiver<T> subscribe() {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->receivers.fetch_add(1);
        return BroadcastReceiver<T>(core_, core_->sent);
    }

    std::size_t capacity() const { return core_->slots.size(); }

private:
    bool put(T value, bool wake_now) {
        [[maybe_unused]] T overwritten;  // released after the lock
        bool threads_wait;
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            if (core_->receivers.load() == 0) return false;
            overwritten = std::exchange(core_->slots[core_->sent % core_->slots.size()], std::move(value));
            ++core_->sent;
            if (!wake_now) {
                held_ = true;
                return true;
            }
            held_ = false;
            threads_wait = core_->wake_locked();
        }
        if (threads_wait) core_->thread_wake.notify_all();
        return true;
    }

    // Closing wakes every receiver, held entries or not.
    void close() {
        if (!core_) return;
        held_ = false;
        bool threads_wait;
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            core_->closed = true;
            threads_wait = core_->wake_locked();
        }
        if (threads_wait) core_->thread_wake.notify_all();
    }

    std::shared_ptr<detail::BroadcastCore<T>> core_;
    // Entries were sent since the last wake-up. Only the sending thread uses
    // it: a sender has one.
    bool held_ = false;
};

}  // namespace qm::terminal
