#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/close_signal.hpp"

namespace qm::remote {

// One authenticated session, from its registration to its end.
struct ActiveSession {
    std::string device_id;
    std::string device_name;  // as stored in the device registry
    std::string address;      // the phone's IP address, without port
    std::uint64_t id = 0;
    std::uint64_t connected_at = 0;  // Unix seconds
    // Shared with the session's task, which ends once it is raised.
    std::shared_ptr<async::CloseSignal> close;
};

// A session as the pages see it.
struct SessionInfo {
    std::uint64_t id = 0;
    std::string deviceId;
    std::string deviceName;
    std::string address;
    std::uint64_t connectedAt = 0;

    bool operator==(const SessionInfo&) const = default;
};

}  // namespace qm::remote
