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
//
// The terminal's interrupt, quit and suspend characters (as its program set
// them, while it has signals on) never wait behind held input: the driver
// itself discards its input queue on one (unless NOFLSH is set), so what we
// hold is discarded with it, and the character goes to the terminal at once.
// With NOFLSH the held input is kept and the character still goes ahead of it.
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
    // bytes is written then) unless the bytes hold a signal character.
    VoidResult write(std::span<const std::uint8_t> bytes);
    // As write, but takes the bytes however much waits: for a writer that then
    // waits for has_room() before it takes more from its source.
    VoidResult write_ahead(std::span<const std::uint8_t> bytes);
    // Bytes held for the program: queued, or taken by the input thread and
    // not yet written.
    std::size_t waiting() const;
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
    // Where the last signal character of `bytes` stands, with its signal.
    struct SignalAt {
        std::size_t at;
        int signal;
        bool keep_input;  // NOFLSH
    };
    // Writes what the terminal takes now when nothing is ahead of the bytes,
    // and queues the rest.
    VoidResult write_in_turn(std::span<const std::uint8_t> bytes);
    std::optional<SignalAt> last_signal(std::span<const std::uint8_t> bytes) const;
    // The signal character goes to the terminal now, ahead of held input,
    // which is discarded as the driver discards its own unless it keeps it.
    VoidResult write_signal(std::span<const std::uint8_t> bytes, SignalAt signal);
    bool has_room_locked() const { return closed_ || failure_ || queued_.size() + in_flight_ < kMaxWaiting; }

    mutable std::mutex mutex_;
    std::condition_variable queued_or_closed_;
    async::WaitList room_{mutex_};
    platform::PtyWriter writer_;
    std::vector<std::uint8_t> queued_;
    std::size_t in_flight_ = 0;  // bytes the input thread took from the queue and has not written yet
    bool writing_ = false;       // the input thread is writing bytes taken from the queue
    // Raised when held input is discarded: the input thread drops the rest of
    // the batch it took.
    std::uint64_t discards_ = 0;
    bool closed_ = false;
    std::optional<platform::SysError> failure_;
};

// Starts the input thread of `input`; it holds its own reference.
platform::SysResult<> start_input_thread(std::shared_ptr<PaneInput> input);

}  // namespace qm::terminal
