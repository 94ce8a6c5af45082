/*
 * Hands directory strings from one thread to another through a queue that both ends share, with a
 * single mutex over the items and the two alive flags. Each end's destructor reports it gone. When
 * the sender goes, the receiver is woken and still drains the queue before it hears Closed; when
 * the receiver goes, later sends fail.
 */
#include "files/change_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace qm::files {

class ChangeQueue {
public:
    bool send(DirString s) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!receiver_alive_) return false;
        items_.push_back(std::move(s));
        cv_.notify_one();
        return true;
    }

    Received recv(std::optional<ChangeSource::Clock::time_point> deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        // A wake-up alone proves nothing, since a condition variable may wake without cause, so
        // each pass looks at the queue and the flag again.
        for (;;) {
            if (!items_.empty()) {
                Received r{Received::Status::Value, std::move(items_.front())};
                items_.pop_front();
                return r;
            }
            if (!sender_alive_) return {Received::Status::Closed, nullptr};
            if (!deadline) {
                cv_.wait(lock);
            } else if (cv_.wait_until(lock, *deadline) == std::cv_status::timeout) {
                // One more look at the channel before the clock decides.
                if (!items_.empty() || !sender_alive_) continue;
                return {Received::Status::Timeout, nullptr};
            }
        }
    }

    void sender_gone() {
        std::lock_guard<std::mutex> lock(mutex_);
        sender_alive_ = false;
        cv_.notify_one();
    }

    void receiver_gone() {
        // Declared before the lock and so destroyed after it: the strings left over are released
        // once the mutex is free.
        std::deque<DirString> dropped;
        std::lock_guard<std::mutex> lock(mutex_);
        receiver_alive_ = false;
        dropped.swap(items_);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<DirString> items_;
    bool sender_alive_ = true;
    bool receiver_alive_ = true;
};

ChangeSender::~ChangeSender() {
    // A moved-from end holds a null q_ and must not report the live end as gone.
    if (q_) q_->sender_gone();
}

bool ChangeSender::send(DirString s) { return q_->send(std::move(s)); }

ChangeReceiver::~ChangeReceiver() {
    if (q_) q_->receiver_gone();
}

Received ChangeReceiver::recv() { return q_->recv(std::nullopt); }

Received ChangeReceiver::recv_until(Clock::time_point deadline) { return q_->recv(deadline); }

std::pair<ChangeSender, ChangeReceiver> change_channel() {
    auto q = std::make_shared<ChangeQueue>();
    return {ChangeSender(q), ChangeReceiver(q)};
}

}  // namespace qm::files
