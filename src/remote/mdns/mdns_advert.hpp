#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/mdns/mdns_interface.hpp"

namespace qm::remote {

namespace mdns {
class MdnsDaemon;
}

// The server's announcement on the local network, held by the running server
// in LAN mode. Dropping it withdraws it.
class MdnsAdvert {
public:
    MdnsAdvert(std::string fullname, std::shared_ptr<mdns::MdnsDaemon> daemon);
    ~MdnsAdvert();
    MdnsAdvert(const MdnsAdvert&) = delete;
    MdnsAdvert& operator=(const MdnsAdvert&) = delete;

    // The service's departure goes out to the network and the responder
    // stops; nothing here waits, and a failure is ignored. Later calls do nothing.
    void withdraw();

    const std::string fullname;  // "<instance>._quillmere._tcp.local."
    const std::shared_ptr<mdns::MdnsDaemon> daemon;
};

// Announces the server's port as "_quillmere._tcp.local." under an instance
// name made from host_name, on every interface of this machine that can carry
// it. None when it cannot: no such interface, no socket, a host name too long
// for its TXT entry. Never an error: the server runs unannounced then.
std::unique_ptr<MdnsAdvert> advertise_mdns(std::uint16_t port);

// The same with the host name and the interfaces given.
std::unique_ptr<MdnsAdvert> advertise_mdns_on(std::string_view host_name, std::uint16_t port,
                                             std::vector<mdns::MdnsInterface> interfaces);

}  // namespace qm::remote
