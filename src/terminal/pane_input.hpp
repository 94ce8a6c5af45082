#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/app_error.hpp"
#include "common/wait_list.hpp"
#include "platform/pty/pty_writer.hpp"
#include "platform/sys_result.hpp"

namespace qm::terminal {

// A pane's input: the one writer of its terminal, used by write_pty and by the
// remote server alike, so input from the page and from a phone keeps one order.
//
// A terminal takes only a few KiB of input that its program has not read yet.
// Writing a large paste with a blocking write would hold the caller (the main
// thread, under the registry lock) until the program reads it all. So a write
// goes straight to the terminal only as far as it takes it without waiting;
// the rest is queued and written by the pane's input thread as the program
// reads. A failure of that background write is kept and reported by the next
// write.
//
// What waits is bounded, as a program that never reads would otherwise hold
// everything ever sent to it. A write is taken whole while less than the bound
// waits, so a large paste into a program that reads still goes through in one
// piece. Beyond it, the page's writes are refused with a clear error, and a
// writer that can hold back its own source (a phone's session, which stops
// reading its socket) waits for room.
class PaneInput {
public:
    static constexpr std::size_t kMaxWaiting = 1 << 20;

    explicit PaneInput(platform::PtyWriter writer) : writer_(std::move(writer)) {}
    PaneInput(const PaneInput&) = delete;
    PaneInput& operator=(const PaneInput&) = delete;

    // Never waits for the terminal. Fails with Io when this write fails at
    // once, when an earlier write failed in the background (that failure is
    // then reported once, and these bytes are not written), and when
    // kMaxWaiting or more bytes still wait for the program (nothing of these
    // bytes is written then).
    VoidResult write(std::span<const std::uint8_t> bytes);
    // As write, but takes the bytes however much waits: for a writer that then
    // waits for has_room() before it takes more from its source.
    VoidResult write_ahead(std::span<const std::uint8_t> bytes);
    // Nothing is held back that a flush could push: reports a kept failure only.
    VoidResult flush();

    // Less than kMaxWaiting waits, or nothing will be written any more (the
    // pane is gone or a write failed), so there is nothing to wait for.
    bool has_room() const;
    // Completes once has_room(); takes nothing. Completion signature void(error_code).
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_wait_room(Token&& token = {}) {
        return room_.async_wait([this] { return has_room_locked(); }, std::forward<Token>(token));
    }

    // The pane is gone: queued input is dropped and the input thread ends.
    void close();

    // Body of the pane's input thread: writes what is queued, in order, until close().
    void run();

private:
    VoidResult write_locked(std::span<const std::uint8_t> bytes);
    bool has_room_locked() const { return closed_ || failure_ || queued_.size() + in_flight_ < kMaxWaiting; }

    mutable std::mutex mutex_;
    std::condition_variable queued_or_closed_;
    async::WaitList room_{mutex_};
    platform::PtyWriter writer_;
    std::vector<std::uint8_t> queued_;
    std::size_t in_flight_ = 0;  // bytes the input thread took from the queue and has not written yet
    bool writing_ = false;       // the input thread is writing bytes taken from the queue
    bool closed_ = false;
    std::optional<platform::SysError> failure_;
};

// Starts the input thread of `input`; it holds its own reference.
platform::SysResult<> start_input_thread(std::shared_ptr<PaneInput> input);

}  // namespace qm::terminal
