#include "terminal/pane_input.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "terminal/sys_errors.hpp"

namespace qm::terminal {
namespace {

// The input thread writes this much at a time, so room shows as the program
// reads rather than only once a whole batch is in.
constexpr std::size_t kWriteStep = 64 * 1024;
// A batch buffer grown by one large paste is given back once it is written.
constexpr std::size_t kKeptBatchCapacity = PaneInput::kMaxWaiting;

}  // namespace

VoidResult PaneInput::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_ && !closed_ && !bytes.empty() && !has_room_locked())
        return AppError::io_message("the pane's program is not reading its input (" +
                                    std::to_string((queued_.size() + in_flight_) >> 10) + " KiB wait for it)");
    return write_locked(bytes);
}

VoidResult PaneInput::write_ahead(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_locked(bytes);
}

VoidResult PaneInput::write_locked(std::span<const std::uint8_t> bytes) {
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

bool PaneInput::has_room() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return has_room_locked();
}

void PaneInput::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queued_.clear();
    queued_.shrink_to_fit();
    queued_or_closed_.notify_one();
    room_.wake_all();
}

void PaneInput::run() {
    std::vector<std::uint8_t> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            writing_ = false;
            if (batch.capacity() > kKeptBatchCapacity) std::vector<std::uint8_t>().swap(batch);
            queued_or_closed_.wait(lock, [&] { return closed_ || !queued_.empty(); });
            if (closed_) return;
            batch.clear();
            batch.swap(queued_);
            in_flight_ = batch.size();
            writing_ = true;
        }
        for (std::size_t done = 0; done < batch.size();) {
            const std::size_t step = std::min(kWriteStep, batch.size() - done);
            // Waits for the program to read; ends early (EIO) when the pane's
            // terminal is released.
            auto written = writer_.write_all(std::span<const std::uint8_t>(batch).subspan(done, step));
            std::lock_guard<std::mutex> lock(mutex_);
            if (!written) {
                failure_ = written.error();
                // Later bytes would land after a gap: drop them with the failure.
                queued_.clear();
                in_flight_ = 0;
                room_.wake_all();
                break;
            }
            done += step;
            in_flight_ -= step;
            if (has_room_locked()) room_.wake_all();
            if (closed_) return;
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
