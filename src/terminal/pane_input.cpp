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
    if (!failure_ && !closed_ && !bytes.empty() && !has_room_locked() && !last_signal(bytes))
        return AppError::io_message("the pane's program is not reading its input (" +
                                    std::to_string((queued_.size() + in_flight_) >> 10) + " KiB wait for it)");
    return write_locked(bytes);
}

VoidResult PaneInput::write_ahead(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_locked(bytes);
}

std::size_t PaneInput::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_.size() + in_flight_;
}

VoidResult PaneInput::write_locked(std::span<const std::uint8_t> bytes) {
    if (failure_) return io_error(*std::exchange(failure_, std::nullopt));
    if (closed_) return io_error(platform::SysError{"write to pseudo-terminal", EIO});
    if (bytes.empty()) return Unit{};
    if (auto signal = last_signal(bytes)) return write_signal(bytes, *signal);
    return write_in_turn(bytes);
}

std::optional<PaneInput::SignalAt> PaneInput::last_signal(std::span<const std::uint8_t> bytes) const {
    // Read at each write: the program changes them as it likes (a full-screen
    // program turns signals off, `stty intr` picks another character).
    auto chars = writer_.signal_chars();
    if (!chars || !chars->isig) return std::nullopt;
    for (std::size_t i = bytes.size(); i-- > 0;)
        if (auto signal = chars->signal_of(bytes[i])) return SignalAt{i, *signal, chars->noflsh};
    return std::nullopt;
}

VoidResult PaneInput::write_signal(std::span<const std::uint8_t> bytes, SignalAt signal) {
    std::span<const std::uint8_t> head = bytes.first(signal.at + 1);
    if (!signal.keep_input) {
        // What the program has not read is discarded on the interrupt: ours,
        // the rest of the batch the input thread is writing, and the
        // terminal's own; the bytes typed before the character in this write
        // too, as the driver would discard them.
        queued_.clear();
        in_flight_ = 0;
        ++discards_;
        (void)writer_.discard_input();  // if it cannot, the signal is raised below
        room_.wake_all();
        head = head.last(1);
    }
    auto n = writer_.write_some(head);
    if (!n) return io_error(n.error());
    if (*n < head.size()) {
        // The terminal takes nothing now: its queue is full of input it keeps.
        // The program gets the signal all the same; the character itself is
        // not echoed.
        (void)writer_.raise_signal(signal.signal);
        std::span<const std::uint8_t> before = head.subspan(*n).first(head.size() - *n - 1);
        queued_.insert(queued_.end(), before.begin(), before.end());
    }
    return write_in_turn(bytes.subspan(signal.at + 1));
}

VoidResult PaneInput::write_in_turn(std::span<const std::uint8_t> bytes) {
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
        std::uint64_t discards = 0;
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
            discards = discards_;
        }
        // Each write takes what the terminal takes without waiting, under the
        // lock, so that a signal character written meanwhile comes between two
        // writes, never in the middle of one, and a discard stops the batch.
        for (std::size_t done = 0; done < batch.size();) {
            platform::SysResult<std::size_t> written = std::size_t{0};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (closed_) return;
                if (discards_ != discards) break;
                const std::size_t step = std::min(kWriteStep, batch.size() - done);
                written = writer_.write_some(std::span<const std::uint8_t>(batch).subspan(done, step));
                if (!written) {
                    failure_ = written.error();
                    // Later bytes would land after a gap: drop them with the failure.
                    queued_.clear();
                    in_flight_ = 0;
                    room_.wake_all();
                    break;
                }
                done += *written;
                in_flight_ -= *written;
                if (*written > 0 && has_room_locked()) room_.wake_all();
            }
            // Waits for the program to read; ends (EIO) when the pane's
            // terminal is released.
            if (*written == 0) {
                if (auto w = writer_.wait_writable(); !w) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (discards_ != discards || closed_) continue;
                    failure_ = w.error();
                    queued_.clear();
                    in_flight_ = 0;
                    room_.wake_all();
                    break;
                }
            }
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
