#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/pty/pty_fd.hpp"
#include "platform/pty/pty_signals.hpp"
#include "platform/sys_result.hpp"

namespace qm::platform {

// The one writer of a terminal's input.
class PtyWriter {
public:
    explicit PtyWriter(SharedPtyFd fd) : fd_(std::move(fd)) {}

    // Writes what fits without waiting: the count written, 0 when the
    // terminal's input queue is full (a program that does not read).
    SysResult<std::size_t> write_some(std::span<const std::uint8_t> bytes);
    // Writes every byte, waiting for room as long as needed; fails with EIO
    // once the master has been released.
    SysResult<> write_all(std::span<const std::uint8_t> bytes);
    // Nothing is buffered on this side: succeeds once the terminal is still there.
    SysResult<> flush();
    // Waits until the terminal takes input again, or fails with EIO once the
    // master has been released.
    SysResult<> wait_writable();

    // The terminal's signal characters, as its program set them.
    SysResult<SignalChars> signal_chars() const;
    // Discards the input the terminal holds and its program has not read, as
    // its driver does itself on an interrupt: what was written to the master
    // and not yet taken in, and the driver's own input queue.
    SysResult<> discard_input();
    // Sends the signal to the terminal's foreground process group, as the
    // driver would for a signal character: for when the character itself
    // cannot be written (a full input queue that is to be kept).
    SysResult<> raise_signal(int signal);

private:
    SharedPtyFd fd_;
};

}  // namespace qm::platform
