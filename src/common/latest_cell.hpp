#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/wait_list.hpp"

namespace qm::async {

namespace detail {
template <class T>
struct LatestCore {
    explicit LatestCore(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    bool closed = false;  // the sender is gone
    WaitList changed{mutex};
};
}  // namespace detail

template <class T>
class LatestReceiver;

// The sending side of a latest-value channel: it keeps only the newest value
// and a version. Every send counts as a change, an identical value included,
// because receivers use a send as "look again", not only as "something
// differs". Dropping the sender closes the channel for its receivers.
template <class T>
class LatestSender {
public:
    explicit LatestSender(T initial) : core_(std::make_shared<detail::LatestCore<T>>(std::move(initial))) {}
    LatestSender(LatestSender&&) noexcept = default;
    LatestSender& operator=(LatestSender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~LatestSender() { release(); }

    // Replaces the value and wakes every receiver; succeeds with or without receivers.
    void send(T value) {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->value = std::move(value);
        ++core_->version;
        core_->changed.wake_all();
    }

    T current() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->value;
    }

    // A receiver that has seen the current value.
    LatestReceiver<T> subscribe() const { return LatestReceiver<T>(core_); }

private:
    void release() {
        if (!core_) return;
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->closed = true;
        core_->changed.wake_all();
    }
    std::shared_ptr<detail::LatestCore<T>> core_;
};

// One reader of a latest-value channel, used by one task. Copies read on their own.
template <class T>
class LatestReceiver {
public:
    // The current value, without marking it seen.
    T borrow() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->value;
    }

    // The current value, marked seen.
    T borrow_and_update() {
        std::lock_guard<std::mutex> lock(core_->mutex);
        seen_ = core_->version;
        return core_->value;
    }

    // Whether a value was sent since the last one marked seen.
    bool has_changed() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->version != seen_;
    }

    // Whether the sender is gone. A value it sent before may still be unseen.
    bool is_closed() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->closed;
    }

    // Completes once a value newer than the one seen was sent, or the sender is
    // gone. Takes nothing and marks nothing seen.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_changed(Token&& token = {}) {
        auto* core = core_.get();
        const std::uint64_t seen = seen_;
        return core->changed.async_wait([core, seen] { return core->closed || core->version != seen; },
                                        std::forward<Token>(token));
    }

private:
    friend class LatestSender<T>;
    explicit LatestReceiver(std::shared_ptr<detail::LatestCore<T>> core) : core_(std::move(core)) {
        std::lock_guard<std::mutex> lock(core_->mutex);
        seen_ = core_->version;
    }
    std::shared_ptr<detail::LatestCore<T>> core_;
    std::uint64_t seen_ = 0;
};

}  // namespace qm::async
