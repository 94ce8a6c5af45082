/*
 * Builds the names and TXT entries to announce from a host name and a port. Both unique names
 * carry the same instance label, and the caller gets either a complete description or none.
 */
#include "remote/mdns/mdns_service.hpp"

#include "remote/mdns/instance_name.hpp"

namespace qm::remote::mdns {
namespace {

constexpr std::size_t max_txt_entry = 255;  // one length byte

}  // namespace

const DnsName& services_meta_name() {
    static const DnsName name = *DnsName::from_text("_services._dns-sd._udp.local.");
    return name;
}

std::optional<MdnsService> describe_service(std::string_view host_name, std::uint16_t port) {
    MdnsService s;
    s.instance = mdns_instance_name(host_name);
    s.service_type = *DnsName::from_text("_quillmere._tcp.local.");
    auto full = s.service_type.prefixed(s.instance);
    auto target = DnsName::from_text("local.")->prefixed(s.instance);
    if (!full || !target) return std::nullopt;
    s.full_name = std::move(*full);
    s.target = std::move(*target);
    s.port = port;
    s.txt = {"host=" + std::string(host_name), "v=1"};
    // The key counts towards the limit too: "host=" takes 5 bytes, which leaves 250 for the host
    // name.
    for (const auto& entry : s.txt)
        if (entry.size() > max_txt_entry) return std::nullopt;
    return s;
}

}  // namespace qm::remote::mdns
