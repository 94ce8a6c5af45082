#pragma once
#include <chrono>
#include <functional>

namespace qm::remote {

// The clocks and time limits of the remote-control service in one record, so
// tests can run it with a fake clock and short limits. The program always runs
// with standard(); nothing lets a user change these.
struct RemoteTuning {
    std::function<std::chrono::steady_clock::time_point()> steady_now;
    std::function<std::chrono::system_clock::time_point()> system_now;

    std::chrono::milliseconds snapshot_timeout{3'000};        // a page's answer to a snapshot request
    std::chrono::milliseconds create_timeout{5'000};          // a remote pane creation
    std::chrono::milliseconds handshake_timeout{15'000};      // TLS and WebSocket opening
    std::chrono::milliseconds first_message_timeout{20'000};  // "hello" or "pair" after the opening
    std::chrono::milliseconds idle_timeout{1'800'000};        // a session with no traffic
    std::chrono::milliseconds pairing_lifetime{120'000};      // a pairing code
    std::chrono::milliseconds approval_timeout{120'000};      // the desktop's answer to a pairing
    std::chrono::milliseconds rate_window{60'000};            // connection attempts per address are counted...
    std::uint32_t rate_max = 10;                              // ...and this many allowed in each window
    std::chrono::milliseconds refusal_summary{60'000};        // refusals of an address are told once per period
    std::uint64_t audit_max_bytes = 1 << 20;                  // audit.log is rotated beyond this size

    static RemoteTuning standard() {
        return RemoteTuning{[] { return std::chrono::steady_clock::now(); },
                            [] { return std::chrono::system_clock::now(); }};
    }
};

}  // namespace qm::remote
