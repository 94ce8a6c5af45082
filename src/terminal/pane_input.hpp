#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/app_error.hpp"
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
class PaneInput {
public:
    explicit PaneInput(platform::PtyWriter writer) : writer_(std::move(writer)) {}
    PaneInput(const PaneInput&) = delete;
    PaneInput& operator=(const PaneInput&) = delete;

    // Never waits for the terminal. Fails with Io when this write fails at
    // once, or when an earlier write failed in the background (that failure is
    // then reported once, and these bytes are not written).
    VoidResult write(std::span<const std::uint8_t> bytes);
    // Nothing is held back that a flush could push: reports a kept failure only.
    VoidResult flush();

    // The pane is gone: queued input is dropped and the input thread ends.
    void close();

    // Body of the pane's input thread: writes what is queued, in order, until close().
    void run();

private:
    std::mutex mutex_;
    std::condition_variable queued_or_closed_;
    platform::PtyWriter writer_;
    std::vector<std::uint8_t> queued_;
    bool writing_ = false;  // the input thread is writing bytes taken from the queue
    bool closed_ = false;
    std::optional<platform::SysError> failure_;
};

// Starts the input thread of `input`; it holds its own reference.
platform::SysResult<> start_input_thread(std::shared_ptr<PaneInput> input);

}  // namespace qm::terminal
