/*
 * Maps an input byte to the signal it raises.
 */
#include "platform/pty/pty_signals.hpp"

#include <csignal>

namespace qm::platform {

std::optional<int> SignalChars::signal_of(std::uint8_t byte) const {
    // Byte 0 would otherwise match a character that is off.
    if (!isig || byte == 0) return std::nullopt;
    if (byte == intr) return SIGINT;
    if (byte == quit) return SIGQUIT;
    if (byte == susp) return SIGTSTP;
    return std::nullopt;
}

}  // namespace qm::platform
