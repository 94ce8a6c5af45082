/*
 * Describes the service, starts a daemon for it and wraps both in a handle whose lifetime is that
 * of the announcement.
 */
#include "remote/mdns/mdns_advert.hpp"

#include "remote/host_info.hpp"
#include "remote/mdns/mdns_daemon.hpp"
#include "remote/mdns/mdns_service.hpp"

namespace qm::remote {

MdnsAdvert::MdnsAdvert(std::string fullname_, std::shared_ptr<mdns::MdnsDaemon> daemon_)
    : fullname(std::move(fullname_)), daemon(std::move(daemon_)) {}

// The daemon's detached thread holds its own reference, so releasing this one would not stop it;
// withdrawing does.
MdnsAdvert::~MdnsAdvert() { withdraw(); }

void MdnsAdvert::withdraw() {
    if (daemon) daemon->withdraw();
}

std::unique_ptr<MdnsAdvert> advertise_mdns_on(std::string_view host_name, std::uint16_t port,
                                             std::vector<mdns::MdnsInterface> interfaces) {
    auto service = mdns::describe_service(host_name, port);
    if (!service) return nullptr;
    // Taken before the service is moved into the daemon, after which its name can no longer be
    // relied on.
    std::string fullname = service->full_name.to_text();
    auto daemon = mdns::MdnsDaemon::start(std::move(*service), std::move(interfaces));
    if (!daemon) return nullptr;
    return std::make_unique<MdnsAdvert>(std::move(fullname), std::move(daemon));
}

std::unique_ptr<MdnsAdvert> advertise_mdns(std::uint16_t port) {
    return advertise_mdns_on(host_name(), port, mdns::list_mdns_interfaces());
}

}  // namespace qm::remote
