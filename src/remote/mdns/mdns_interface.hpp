#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "remote/host_info.hpp"

namespace qm::remote::mdns {

struct InterfaceAddress {
    Ipv4Address address;
    std::uint8_t prefix_length = 32;

    // Whether `peer` lies in this address's subnet.
    bool on_link(const Ipv4Address& peer) const;
};

// A network interface the responder uses: up, multicast-capable, not the
// loopback, with at least one IPv4 address.
struct MdnsInterface {
    int index = 0;
    std::string name;
    std::vector<InterfaceAddress> addresses;
};

// The interfaces of this machine that the responder uses, as they are now.
std::vector<MdnsInterface> list_mdns_interfaces();

}  // namespace qm::remote::mdns
