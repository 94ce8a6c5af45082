#pragma once
#include <cstdint>
#include <optional>

namespace qm::platform {

// The characters with which a terminal's driver raises signals, as the program
// in it last set them (stty intr, a full-screen program turning ISIG off, ...).
struct SignalChars {
    bool isig = false;    // the driver turns them into signals at all
    bool noflsh = false;  // ... and then keeps its input queue
    std::uint8_t intr = 0, quit = 0, susp = 0;  // 0: that one is off

    // The signal the byte raises in the terminal, if any.
    std::optional<int> signal_of(std::uint8_t byte) const;
};

}  // namespace qm::platform
