#include "terminal/pane_input.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include "terminal/sys_errors.hpp"

namespace qm::terminal {

VoidResult PaneInput::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) return io_error(*std::exchange(failure_, std::nullopt));
    if (closed_) return io_error(platform::SysError{"write to pseudo-terminal", EIO});
    if (bytes.empty()) return Unit{};
    if (!writing_ && queued_.empty()) {
        // Nothing is ahead of these bytes: give the terminal what it takes now,
        // so typed keys reach the shell without a thread hand-off.
        auto n = writer_.write_some(bytes);
        if (!n) return io_error(n.error());
        bytes = bytes.subspan(*n);
        if (bytes.empty()) return Unit{};
    }
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    queued_or_closed_.notify_one();
    return Unit{};
}

VoidResult PaneInput::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) return io_error(*std::exchange(failure_, std::nullopt));
    return Unit{};
}

void PaneInput::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queued_.clear();
    queued_or_closed_.notify_one();
}

void PaneInput::run() {
    std::vector<std::uint8_t> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            writing_ = false;
            queued_or_closed_.wait(lock, [&] { return closed_ || !queued_.empty(); });
            if (closed_) return;
            batch.clear();
            batch.swap(queued_);
            writing_ = true;
        }
        // Waits for the program to read; ends early (EIO) when the pane's
        // terminal is released.
        auto written = writer_.write_all(batch);
        if (!written) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = written.error();
            // Later bytes would land after a gap: drop them with the failure.
            queued_.clear();
        }
    }
}

platform::SysResult<> start_input_thread(std::shared_ptr<PaneInput> input) {
    try {
        std::thread([input = std::move(input)] { input->run(); }).detach();
    } catch (const std::system_error& e) {
        return platform::SysError{"start the pane's input thread", e.code().value()};
    }
    return platform::Done{};
}

}  // namespace qm::terminal
