#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/wait_list.hpp"

namespace qm::async {

namespace detail {
template <class T>
struct OneShotCore {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    WaitList ready{mutex};
};
}  // namespace detail

template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot();

// The sending end of a channel for one value. Dropping it unused closes the
// channel, so the receiver learns that no answer will come.
template <class T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~OneShotSender() { release(); }

    // Hands over the value; false (and the value dropped) when the receiver is
    // gone or this sender was used before.
    bool send(T value) {
        if (!core_) return false;
        auto core = std::move(core_);
        std::lock_guard<std::mutex> lock(core->mutex);
        core->sender_gone = true;
        if (core->receiver_gone) {
            core->ready.wake_all();
            return false;
        }
        core->value.emplace(std::move(value));
        core->ready.wake_all();
        return true;
    }

    // Whether the receiver has gone, so a value would be dropped.
    bool is_closed() const {
        if (!core_) return true;
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->receiver_gone;
    }

private:
    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotSender(std::shared_ptr<detail::OneShotCore<T>> core) : core_(std::move(core)) {}
    void release() {
        if (!core_) return;
        auto core = std::move(core_);
        std::lock_guard<std::mutex> lock(core->mutex);
        core->sender_gone = true;
        core->ready.wake_all();
    }
    std::shared_ptr<detail::OneShotCore<T>> core_;
};

// The receiving end: wait (it takes nothing, so it may sit in a select), then take.
template <class T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~OneShotReceiver() { release(); }

    // Completes once the value arrived or the sender is gone.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait(Token&& token = {}) {
        auto* core = core_.get();
        return core->ready.async_wait([core] { return core->value.has_value() || core->sender_gone; },
                                      std::forward<Token>(token));
    }

    // The value, once; none while it has not arrived and once it was taken.
    std::optional<T> try_take() {
        std::lock_guard<std::mutex> lock(core_->mutex);
        std::optional<T> out = std::move(core_->value);
        core_->value.reset();
        return out;
    }

    // Whether no value can arrive any more: the sender is gone and nothing waits to be taken.
    bool is_closed() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->sender_gone && !core_->value.has_value();
    }

    // Waits for the value; none when the sender was dropped without sending.
    boost::asio::awaitable<std::optional<T>> recv() {
        co_await async_wait(boost::asio::use_awaitable);
        co_return try_take();
    }

private:
    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotCore<T>> core) : core_(std::move(core)) {}
    void release() {
        if (!core_) return;
        auto core = std::move(core_);
        std::lock_guard<std::mutex> lock(core->mutex);
        core->receiver_gone = true;
        core->value.reset();
    }
    std::shared_ptr<detail::OneShotCore<T>> core_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto core = std::make_shared<detail::OneShotCore<T>>();
    return {OneShotSender<T>(core), OneShotReceiver<T>(core)};
}

}  // namespace qm::async
