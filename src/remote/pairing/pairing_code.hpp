#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace qm::remote {

// The one open pairing code.
struct PairingCode {
    std::string code;  // 8 characters
    std::chrono::steady_clock::time_point started;
    std::uint32_t failed_attempts = 0;
};

}  // namespace qm::remote
