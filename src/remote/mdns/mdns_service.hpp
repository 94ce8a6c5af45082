#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/mdns/dns_name.hpp"

namespace qm::remote::mdns {

// The one service this program announces, with every name it answers for.
struct MdnsService {
    std::string instance;      // the instance label
    DnsName service_type;      // "_quillmere._tcp.local."
    DnsName full_name;         // instance + "." + service type
    DnsName target;            // instance + ".local.": the host name of the SRV record
    std::uint16_t port = 0;
    std::vector<std::string> txt;  // "host=<host name>", then "v=1"
};

// "_services._dns-sd._udp.local.": the name a browser asks to list service types.
const DnsName& services_meta_name();

// The service for a host name and the listener's port. None when a TXT entry
// would pass the 255 bytes one entry can hold: a host name that long is
// announced not at all rather than cut.
std::optional<MdnsService> describe_service(std::string_view host_name, std::uint16_t port);

}  // namespace qm::remote::mdns
