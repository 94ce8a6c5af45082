#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "remote/mdns/dns_message.hpp"
#include "remote/mdns/mdns_interface.hpp"
#include "remote/mdns/mdns_service.hpp"

namespace qm::remote::mdns {

constexpr std::uint16_t mdns_port = 5353;
inline const Ipv4Address mdns_group{{224, 0, 0, 251}};

// A datagram that arrived on the mDNS socket.
struct Received {
    int interface_index = 0;
    Ipv4Address source;
    std::uint16_t source_port = 0;
    bool to_group = true;  // sent to 224.0.0.251 rather than to this machine alone
    std::vector<std::uint8_t> bytes;
};

// A datagram to send out of one interface: to the group, or to one peer.
struct Outgoing {
    int interface_index = 0;
    Ipv4Address destination;
    std::uint16_t port = mdns_port;
    std::vector<std::uint8_t> bytes;
};

// The responder without its socket: what it sends, when, and how it takes
// what it hears. It probes for its two unique names, announces twice, then
// answers questions; on a conflict it falls silent for good.
class ResponderCore {
public:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Probing, Announcing, Announced, Silent, Withdrawn };

    // `seed` drives the random delays the protocol asks for.
    ResponderCore(MdnsService service, std::vector<MdnsInterface> interfaces, std::uint64_t seed,
                  Clock::time_point now);

    void receive(const Received& datagram, Clock::time_point now);
    // Everything due by `now`: probes, announcements, answers.
    std::vector<Outgoing> take_due(Clock::time_point now);
    // When take_due next has something; none while there is nothing to do.
    std::optional<Clock::time_point> next_due() const;
    // The goodbyes for whatever was announced; afterwards nothing more.
    std::vector<Outgoing> withdraw();

    Phase phase() const { return phase_; }

private:
    enum class Kind { ServicePtr, MetaPtr, Srv, Txt, Address };
    struct Own {
        Kind kind;
        DnsRecord record;
    };
    struct Pending {
        Clock::time_point due;
        Outgoing datagram;
    };

    const MdnsInterface* interface_by_index(int index) const;
    std::vector<Own> records_for(const MdnsInterface& itf) const;
    std::vector<DnsRecord> unique_records(const MdnsInterface& itf, const DnsName& name) const;
    bool conflicts(const DnsRecord& theirs) const;
    bool lost_probe_tie(const DnsMessage& probe, const MdnsInterface& itf) const;
    void answer(const DnsMessage& query, const Received& from, const MdnsInterface& itf, Clock::time_point now);
    void step_schedule(Clock::time_point now);
    void send_to_group(const MdnsInterface& itf, const DnsMessage& message, Clock::time_point due);
    Clock::duration random_between(std::chrono::milliseconds low, std::chrono::milliseconds high);

    MdnsService service_;
    std::vector<MdnsInterface> interfaces_;
    std::uint64_t random_state_;
    Phase phase_ = Phase::Probing;
    int probes_sent_ = 0;
    int announcements_sent_ = 0;
    Clock::time_point next_step_;
    std::vector<Pending> pending_;
    std::map<std::pair<int, Kind>, Clock::time_point> last_multicast_;
};

}  // namespace qm::remote::mdns
