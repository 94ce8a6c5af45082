/*
 * Carries datagrams between the responder core and the kernel over one UDP socket shared by all
 * interfaces. Because one socket serves them all, packet-info control messages name the interface:
 * set on sending to choose the way out, read on receiving to learn the way in. open_mdns_socket
 * must come first, since the receiving side depends on the IP_PKTINFO option it sets.
 */
#include "remote/mdns/mdns_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qm::remote::mdns {
namespace {

in_addr to_in_addr(const Ipv4Address& a) {
    in_addr out{};
    std::memcpy(&out.s_addr, a.octets.data(), 4);  // the octets are already in network order
    return out;
}

Ipv4Address from_in_addr(in_addr a) {
    Ipv4Address out;
    std::memcpy(out.octets.data(), &a.s_addr, 4);
    return out;
}

bool set_int(int fd, int level, int option, int value) {
    return ::setsockopt(fd, level, option, &value, sizeof value) == 0;
}

}  // namespace

std::optional<platform::OwnedFd> open_mdns_socket(std::vector<MdnsInterface>& interfaces) {
    if (interfaces.empty()) return std::nullopt;
    // Non-blocking, so a reader can drain the socket until receive_datagram returns none, without
    // getting stuck on the last call.
    platform::OwnedFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::nullopt;
    // Port 5353 belongs to every responder of the machine at once.
    if (!set_int(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1) || !set_int(fd.get(), SOL_SOCKET, SO_REUSEPORT, 1) ||
        !set_int(fd.get(), IPPROTO_IP, IP_PKTINFO, 1) ||
        // Only the mDNS group, not every group some other socket joined.
        !set_int(fd.get(), IPPROTO_IP, IP_MULTICAST_ALL, 0) ||
        // RFC 6762 asks for 255 so that a receiver can tell link-local traffic.
        !set_int(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, 255) || !set_int(fd.get(), IPPROTO_IP, IP_TTL, 255) ||
        // Other responders and browsers of this machine hear what we send.
        !set_int(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, 1))
        return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(mdns_port);
    // Bound to the wildcard address so that queries sent straight to this machine arrive as well
    // as those to the group.
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

    // Membership is per interface, so each one joins by index. The caller's own vector shrinks
    // here, and a single failed join does not stop the others.
    std::erase_if(interfaces, [&](const MdnsInterface& itf) {
        ip_mreqn join{};
        join.imr_multiaddr = to_in_addr(mdns_group);
        join.imr_ifindex = itf.index;
        return ::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0;
    });
    if (interfaces.empty()) return std::nullopt;
    return fd;
}

bool send_datagram(int fd, const MdnsInterface& itf, const Outgoing& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(d.port);
    to.sin_addr = to_in_addr(d.destination);
    iovec iov{const_cast<std::uint8_t*>(d.bytes.data()), d.bytes.size()};
    // The buffer is read through a cmsghdr pointer, so it needs that type's alignment, not just
    // that of char.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = itf.index;  // out of this interface, whatever the routes say
    // The first address becomes the source even when the interface has several. With none, the
    // field stays zero and the kernel picks the source.
    if (!itf.addresses.empty()) info.ipi_spec_dst = to_in_addr(itf.addresses.front().address);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_NOSIGNAL) >= 0) return true;
        // Only an interrupted call is repeated. A full send buffer also ends here with false, and
        // the datagram is dropped rather than waited for.
        if (errno != EINTR) return false;
    }
}

std::optional<Received> receive_datagram(int fd) {
    // mDNS allows datagrams up to 9000 bytes (a jumbo frame); longer ones are cut and refused.
    std::vector<std::uint8_t> buffer(9000);
    sockaddr_in from{};
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    for (;;) {
        const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // Only negative results end the read: on UDP a length of 0 is a valid empty datagram,
        // returned with no bytes, not an end of stream.
        if (n < 0) return std::nullopt;
        Received d;
        d.source = from_in_addr(from.sin_addr);
        d.source_port = ntohs(from.sin_port);
        bool have_info = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            d.interface_index = info.ipi_ifindex;
            // ipi_addr is the destination from the packet's header. A query sent to this host's
            // own address gives false here, and the core then answers its sender directly instead
            // of the group.
            d.to_group = from_in_addr(info.ipi_addr) == mdns_group;
            have_info = true;
        }
        // Without packet info the arrival interface is unknown, and the core could neither check
        // the sender's subnet nor choose where to answer.
        if ((msg.msg_flags & MSG_TRUNC) || !have_info) {
            // Not a datagram we can take; read the next one.
            msg.msg_namelen = sizeof from;
            // recvmsg overwrote these lengths with the sizes it used. Left as they are, a datagram
            // that came without control data would leave no room for the next one's packet info.
            msg.msg_controllen = sizeof control;
            msg.msg_flags = 0;
            continue;
        }
        // The buffer keeps its full size while datagrams are being skipped and is cut to the
        // received length only now, just before it is moved out.
        buffer.resize(static_cast<std::size_t>(n));
        d.bytes = std::move(buffer);
        return d;
    }
}

}  // namespace qm::remote::mdns
