#pragma once
#include <mutex>

#include "common/wait_list.hpp"

namespace qm::async {

// A one-way signal that latches: raising it wakes every waiter, and a wait that
// starts after it was raised completes at once, so a task told to stop while it
// was busy elsewhere still stops at its next wait. Raising is idempotent and
// safe from any thread. The wait takes nothing, so it may sit in a select.
class CloseSignal {
public:
    CloseSignal() = default;
    CloseSignal(const CloseSignal&) = delete;
    CloseSignal& operator=(const CloseSignal&) = delete;

    void raise() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (raised_) return;
        raised_ = true;
        waiters_.wake_all();
    }

    bool is_raised() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return raised_;
    }

    // Completion signature void(error_code); no error once raised.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait(Token&& token = {}) {
        return waiters_.async_wait([this] { return raised_; }, std::forward<Token>(token));
    }

private:
    mutable std::mutex mutex_;
    bool raised_ = false;
    WaitList waiters_{mutex_};
};

}  // namespace qm::async
