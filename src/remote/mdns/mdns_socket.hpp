#pragma once
#include <optional>
#include <vector>

#include "platform/owned_fd.hpp"
#include "remote/mdns/mdns_interface.hpp"
#include "remote/mdns/responder_core.hpp"

namespace qm::remote::mdns {

// A UDP socket on port 5353 that shares the port with any other responder of
// this machine (avahi-daemon), has joined 224.0.0.251 on the given interfaces
// and reports on which interface each datagram came in. Interfaces that
// cannot join are dropped from `interfaces`; none when no interface is left
// or the socket cannot be made.
std::optional<platform::OwnedFd> open_mdns_socket(std::vector<MdnsInterface>& interfaces);

// Sends one datagram out of its interface, from that interface's address.
// False when the system refused it; the protocol copes with a lost datagram.
bool send_datagram(int fd, const MdnsInterface& itf, const Outgoing& datagram);

// The next datagram waiting on the (non-blocking) socket; none when nothing
// is waiting or reading failed.
std::optional<Received> receive_datagram(int fd);

}  // namespace qm::remote::mdns
