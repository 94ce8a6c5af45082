#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "remote/remote_dir.hpp"

namespace qm::remote {

struct Ipv4Address {
    std::array<std::uint8_t, 4> octets{};
    std::string to_string() const;  // dotted decimal
    bool operator==(const Ipv4Address&) const = default;
};

// The computer's name, never empty: COMPUTERNAME, then HOSTNAME, then the file
// /etc/hostname, each trimmed and taken when valid UTF-8 and not blank; else
// "quillmere".
std::string host_name();

// host_name with its sources given, for tests.
std::string host_name_from(const EnvLookup& env, const std::string& hostname_file);

// The local IPv4 address of the default route, learnt by connecting a UDP socket
// to a documentation address (connecting a UDP socket sends nothing). Nothing
// without a route, for a loopback or unspecified address, or on any failure.
std::optional<Ipv4Address> local_lan_ipv4();

}  // namespace qm::remote
