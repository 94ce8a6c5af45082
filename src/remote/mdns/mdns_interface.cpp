/*
 * Lists the IPv4 interfaces the responder can use and tells whether a peer shares a subnet with
 * one of their addresses. The system reports one node per address, so the listing gathers nodes
 * under their interface index and keeps each netmask as a prefix length, which on_link turns back
 * into a mask. The result is a snapshot; later address changes do not reach it.
 */
#include "remote/mdns/mdns_interface.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <map>
#include <memory>

namespace qm::remote::mdns {
namespace {

std::uint32_t host_order(const Ipv4Address& a) {
    return static_cast<std::uint32_t>(a.octets[0]) << 24 | static_cast<std::uint32_t>(a.octets[1]) << 16 |
           static_cast<std::uint32_t>(a.octets[2]) << 8 | a.octets[3];
}

Ipv4Address from_sockaddr(const sockaddr* sa) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const std::uint32_t v = ntohl(in->sin_addr.s_addr);
    return Ipv4Address{{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                        static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}};
}

}  // namespace

bool InterfaceAddress::on_link(const Ipv4Address& peer) const {
    if (prefix_length == 0) return true;
    const std::uint32_t mask = prefix_length >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefix_length);
    return (host_order(address) & mask) == (host_order(peer) & mask);
}

std::vector<MdnsInterface> list_mdns_interfaces() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return {};
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);

    std::map<int, MdnsInterface> by_index;  // one entry per interface, in index order
    for (const ifaddrs* ifa = list.get(); ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_netmask) continue;
        const unsigned flags = ifa->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
        const int index = static_cast<int>(::if_nametoindex(ifa->ifa_name));
        // Index 0 means the name no longer resolves, as when the interface vanished after the list
        // was taken.
        if (index == 0) continue;
        auto& entry = by_index[index];
        entry.index = index;
        entry.name = ifa->ifa_name;
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        entry.addresses.push_back(
            InterfaceAddress{from_sockaddr(ifa->ifa_addr), static_cast<std::uint8_t>(std::popcount(mask))});
    }
    std::vector<MdnsInterface> out;
    for (auto& [index, entry] : by_index) out.push_back(std::move(entry));
    return out;
}

}  // namespace qm::remote::mdns
