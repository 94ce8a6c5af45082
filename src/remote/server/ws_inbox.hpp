#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "common/wait_list.hpp"
#include "remote/server/ws_frame.hpp"

namespace qm::remote {

// What a connection's reader has read ahead for its session, in order. The
// reader stops reading while it is full, so a session that is busy elsewhere
// holds back its client through TCP instead of through memory. The session's
// wait takes nothing, so it may sit in a select beside other sources.
class WsInbox {
public:
    // Read-ahead: a few frames, or one large message.
    static constexpr std::size_t kMaxItems = 64;
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // Reader side.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_room(Token&& token = {}) {
        return room_.async_wait([this] { return abandoned_ || has_room_locked(); }, std::forward<Token>(token));
    }
    void push(WsIncoming item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_ || abandoned_) return;
        bytes_ += item.payload.size();
        items_.push_back(std::move(item));
        readable_.wake_all();
    }
    // Nothing more will come: the stream ended, failed, or the client closed.
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        readable_.wake_all();
    }
    bool has_room() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return abandoned_ || has_room_locked();
    }
    bool abandoned() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return abandoned_;
    }

    // Session side. Completes once an item waits or nothing more will come.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_readable(Token&& token = {}) {
        return readable_.async_wait([this] { return finished_ || !items_.empty(); }, std::forward<Token>(token));
    }
    std::optional<WsIncoming> try_pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<WsIncoming> item(std::move(items_.front()));
        items_.pop_front();
        bytes_ -= item->payload.size();
        room_.wake_all();
        return item;
    }
    // Whether try_pop has an item, or the stream is over: what the wait above waits for.
    bool readable() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_ || !items_.empty();
    }
    // Whether the stream is over and every item was taken.
    bool drained() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_ && items_.empty();
    }
    // The session is gone: what is queued is dropped and the reader no longer waits.
    void abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        items_.clear();
        bytes_ = 0;
        room_.wake_all();
        readable_.wake_all();
    }

private:
    bool has_room_locked() const { return items_.size() < kMaxItems && bytes_ < kMaxBytes; }

    mutable std::mutex mutex_;
    std::deque<WsIncoming> items_;
    std::size_t bytes_ = 0;
    bool finished_ = false;
    bool abandoned_ = false;
    async::WaitList readable_{mutex_};
    async::WaitList room_{mutex_};
};

}  // namespace qm::remote
