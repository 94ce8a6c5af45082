#pragma once
// The change channel of one window's watcher: an unbounded first-in-first-out
// queue of directory strings from its handler (the only sender) to its debounce
// thread (the only receiver). A send never blocks; it fails once the receiver
// is gone. The receiver hears "closed" once the sender is gone and the queue
// is empty.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace qm::files {

// A directory string exactly as the page gave it, shared rather than copied per
// change.
using DirString = std::shared_ptr<const std::string>;

struct Received {
    enum class Status { Value, Closed, Timeout };
    Status status;
    DirString value;  // for Value
};

// What the debounce loop reads from: the channel's receiving end, or a fake
// with a clock of its own in tests.
class ChangeSource {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~ChangeSource() = default;
    virtual Clock::time_point now() const = 0;
    // Waits without a time limit: Value or Closed.
    virtual Received recv() = 0;
    // Looks at the channel first and only then at the clock: a waiting string is
    // taken even past the deadline; Closed comes before Timeout.
    virtual Received recv_until(Clock::time_point deadline) = 0;
};

class ChangeQueue;

class ChangeSender {
public:
    explicit ChangeSender(std::shared_ptr<ChangeQueue> q) : q_(std::move(q)) {}
    ChangeSender(ChangeSender&&) noexcept = default;
    ChangeSender& operator=(ChangeSender&&) = delete;
    ~ChangeSender();
    // False, and the string is dropped, when the receiver is gone.
    bool send(DirString s);

private:
    std::shared_ptr<ChangeQueue> q_;
};

class ChangeReceiver final : public ChangeSource {
public:
    explicit ChangeReceiver(std::shared_ptr<ChangeQueue> q) : q_(std::move(q)) {}
    ChangeReceiver(ChangeReceiver&&) noexcept = default;
    ChangeReceiver& operator=(ChangeReceiver&&) = delete;
    ~ChangeReceiver() override;

    Clock::time_point now() const override { return Clock::now(); }
    Received recv() override;
    Received recv_until(Clock::time_point deadline) override;

private:
    std::shared_ptr<ChangeQueue> q_;
};

std::pair<ChangeSender, ChangeReceiver> change_channel();

}  // namespace qm::files
