#pragma once
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <span>

#include "platform/pty/pty_fd.hpp"

namespace qm::platform {

// Reads the shell's output from the master side, for one reader thread.
class PtyReader {
public:
    explicit PtyReader(SharedPtyFd fd) : fd_(std::move(fd)) {}

    // Waits until output is there and reads what is available, at most
    // buf.size() bytes. 0 means the output has ended: the slave side is gone
    // (EIO), end of file, the master was released, or the read failed. After
    // the end the reader has let go of the terminal and keeps returning 0.
    std::size_t read(std::span<std::uint8_t> buf);

    // As read, but when no output is there yet, calls `before_waiting` once
    // before it waits: a caller that holds work back while more output is at
    // hand finishes it then.
    std::size_t read(std::span<std::uint8_t> buf, const std::function<void()>& before_waiting);

    // Reads what output arrives within `wait`, at most buf.size() bytes; 0 when
    // none came. The end of the output is left for the next read() to report.
    std::size_t read_more(std::span<std::uint8_t> buf, std::chrono::microseconds wait);

private:
    SharedPtyFd fd_;
};

}  // namespace qm::platform
