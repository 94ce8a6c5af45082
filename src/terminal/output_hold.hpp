#pragma once
#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "terminal/chunk.hpp"

namespace qm::terminal {

// A pane's output kept back while the pane moves between windows. The window
// that gives the pane up asks for the hold, waits until its widget has drawn
// everything sent before it, and serialises the screen; the window that takes
// the pane over gets the held chunks first, in order, when it attaches. So
// nothing printed during the move is lost or shown twice.
//
// However long the move takes (a window that starts slowly on a busy machine,
// a page far behind its output), what the hold keeps reaches the next window.
// Only a hold that nobody takes up (the receiving window never came) and that
// is full ends by itself: it must not keep a shell from running for long.
class OutputHold {
public:
    // Output kept at most; beyond it the reader waits for the attach (the
    // program is held back as by a slow page) until the hold ends.
    static constexpr std::size_t kBound = 4 * 1024 * 1024;
    // A full hold ends this long after it began: far beyond a window's start
    // under load, well within what a user would wait before giving up.
    static constexpr std::chrono::seconds kLimit{10};

    explicit OutputHold(std::chrono::steady_clock::time_point since) : since_(since) {}

    bool expired(std::chrono::steady_clock::time_point now) const { return now - since_ >= kLimit; }
    // Keeps a copy of the chunk; false (nothing kept) when it would pass kBound.
    bool keep(std::span<const std::uint8_t> bytes) {
        if (bytes_ + bytes.size() > kBound) return false;
        bytes_ += bytes.size();
        chunks_.push_back(Chunk::copy_of(bytes));
        return true;
    }
    const std::vector<Chunk>& chunks() const { return chunks_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::chrono::steady_clock::time_point since_;
    std::vector<Chunk> chunks_;
    std::size_t bytes_ = 0;
};

}  // namespace qm::terminal
