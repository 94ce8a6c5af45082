#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/pty/pty_fd.hpp"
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

private:
    SharedPtyFd fd_;
};

}  // namespace qm::platform
