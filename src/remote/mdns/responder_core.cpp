#include "remote/mdns/responder_core.hpp"

#include <algorithm>

namespace qm::remote::mdns {
namespace {

using namespace std::chrono_literals;

// Lifetimes: records that carry a host name (SRV, A) are short-lived, since
// the host may change its address; the others long-lived.
constexpr std::uint32_t host_record_ttl = 120;
constexpr std::uint32_t other_record_ttl = 4500;
// Answers to a one-shot (legacy) resolver: it will not hear of changes.
constexpr std::uint32_t legacy_ttl_cap = 10;

constexpr int probe_count = 3;
constexpr auto probe_spacing = 250ms;
constexpr auto first_probe_delay_max = 250ms;  // so hosts that start together do not collide
constexpr int announcement_count = 2;
constexpr auto announcement_spacing = 1s;
constexpr auto lost_tie_deferral = 1s;          // before probing again after a simultaneous probe won
constexpr auto shared_answer_delay_min = 20ms;  // several responders may hold a shared record:
constexpr auto shared_answer_delay_max = 120ms; // spread their answers
constexpr auto multicast_min_interval = 1s;     // per record and interface

DnsMessage response() {
    DnsMessage m;
    m.flags = dns_flags::response | dns_flags::authoritative;
    return m;
}

bool matches(const DnsQuestion& q, const DnsRecord& r) {
    return (q.type == r.type || q.type == rr_type::any) && q.name == r.name;
}

bool known_to_asker(const DnsMessage& query, const DnsRecord& own) {
    // The asker's cache holds it for at least half its life: no need to answer.
    return std::any_of(query.answers.begin(), query.answers.end(), [&](const DnsRecord& known) {
        return same_record(known, own) && known.ttl >= own.ttl / 2;
    });
}

void sort_for_probe(std::vector<DnsRecord>& records) {
    std::sort(records.begin(), records.end(),
              [](const DnsRecord& a, const DnsRecord& b) { return probe_order(a, b) < 0; });
}

}  // namespace

ResponderCore::ResponderCore(MdnsService service, std::vector<MdnsInterface> interfaces, std::uint64_t seed,
                             Clock::time_point now)
    : service_(std::move(service)), interfaces_(std::move(interfaces)), random_state_(seed) {
    next_step_ = now + random_between(0ms, first_probe_delay_max);
}

ResponderCore::Clock::duration ResponderCore::random_between(std::chrono::milliseconds low,
                                                             std::chrono::milliseconds high) {
    // splitmix64: the delays need spread, not secrecy.
    random_state_ += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = random_state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    const auto span = std::chrono::duration_cast<Clock::duration>(high - low).count() + 1;
    return std::chrono::duration_cast<Clock::duration>(low) + Clock::duration(static_cast<Clock::rep>(z % span));
}

const MdnsInterface* ResponderCore::interface_by_index(int index) const {
    for (const auto& itf : interfaces_)
        if (itf.index == index) return &itf;
    return nullptr;
}

std::vector<ResponderCore::Own> ResponderCore::records_for(const MdnsInterface& itf) const {
    std::vector<Own> out;
    out.push_back({Kind::ServicePtr, ptr_record(service_.service_type, service_.full_name, other_record_ttl)});
    out.push_back({Kind::MetaPtr, ptr_record(services_meta_name(), service_.service_type, other_record_ttl)});
    out.push_back({Kind::Srv, srv_record(service_.full_name, service_.port, service_.target, host_record_ttl)});
    out.push_back({Kind::Txt, txt_record(service_.full_name, service_.txt, other_record_ttl)});
    for (const auto& a : itf.addresses)
        out.push_back({Kind::Address, a_record(service_.target, a.address, host_record_ttl)});
    return out;
}

std::vector<DnsRecord> ResponderCore::unique_records(const MdnsInterface& itf, const DnsName& name) const {
    std::vector<DnsRecord> out;
    for (auto& own : records_for(itf)) {
        const bool unique = own.kind == Kind::Srv || own.kind == Kind::Txt || own.kind == Kind::Address;
        if (unique && own.record.name == name) out.push_back(std::move(own.record));
    }
    return out;
}

bool ResponderCore::conflicts(const DnsRecord& theirs) const {
    if (theirs.name == service_.full_name) {
        if (theirs.type == rr_type::srv)
            return !same_rdata(theirs, srv_record(service_.full_name, service_.port, service_.target, 0));
        if (theirs.type == rr_type::txt) return !same_rdata(theirs, txt_record(service_.full_name, service_.txt, 0));
        return false;
    }
    if (theirs.name == service_.target && theirs.type == rr_type::a) {
        // Another responder on this machine (avahi-daemon's host record) may
        // publish the very same address under this name: that is no conflict.
        for (const auto& itf : interfaces_)
            for (const auto& a : itf.addresses)
                if (theirs.rdata.size() == 4 && std::equal(a.address.octets.begin(), a.address.octets.end(),
                                                           theirs.rdata.begin()))
                    return false;
        return true;
    }
    return false;
}

bool ResponderCore::lost_probe_tie(const DnsMessage& probe, const MdnsInterface& itf) const {
    for (const DnsName* name : {&service_.full_name, &service_.target}) {
        std::vector<DnsRecord> theirs;
        for (const auto& r : probe.authorities)
            if (r.rrclass == class_in && r.name == *name) theirs.push_back(r);
        if (theirs.empty()) continue;
        std::vector<DnsRecord> ours = unique_records(itf, *name);
        sort_for_probe(theirs);
        sort_for_probe(ours);
        int order = 0;
        for (std::size_t i = 0; order == 0 && i < ours.size() && i < theirs.size(); ++i)
            order = probe_order(ours[i], theirs[i]);
        if (order == 0 && ours.size() != theirs.size()) order = ours.size() < theirs.size() ? -1 : 1;
        if (order < 0) return true;  // the later data wins; identical data is no contest
    }
    return false;
}

void ResponderCore::receive(const Received& d, Clock::time_point now) {
    if (phase_ == Phase::Silent || phase_ == Phase::Withdrawn) return;
    const MdnsInterface* itf = interface_by_index(d.interface_index);
    if (!itf) return;
    // Only the local link speaks to an mDNS responder; anything routed in
    // from elsewhere is not answered and cannot claim a conflict.
    if (std::none_of(itf->addresses.begin(), itf->addresses.end(),
                     [&](const InterfaceAddress& a) { return a.on_link(d.source); }))
        return;
    auto message = decode_dns_message(d.bytes);
    if (!message || (message->flags & (dns_flags::opcode_mask | dns_flags::rcode_mask)) != 0) return;

    if (message->is_response()) {
        if (d.source_port != mdns_port) return;
        for (const auto* section : {&message->answers, &message->additionals}) {
            for (const auto& r : *section) {
                // A goodbye (TTL 0) takes a record away and claims nothing.
                if (r.ttl > 0 && r.rrclass == class_in && conflicts(r)) {
                    phase_ = Phase::Silent;
                    pending_.clear();
                    return;
                }
            }
        }
        return;
    }
    if (phase_ == Phase::Probing) {
        // A probe from this machine is our own echo or a local responder that
        // settles its own ties; only other hosts' probes are contested here.
        const bool from_here = std::any_of(interfaces_.begin(), interfaces_.end(), [&](const MdnsInterface& i) {
            return std::any_of(i.addresses.begin(), i.addresses.end(),
                               [&](const InterfaceAddress& a) { return a.address == d.source; });
        });
        if (!from_here && !message->authorities.empty() && lost_probe_tie(*message, *itf)) {
            probes_sent_ = 0;
            next_step_ = now + lost_tie_deferral;
        }
        return;  // nothing is answered before the names are ours
    }
    answer(*message, d, *itf, now);
}

void ResponderCore::answer(const DnsMessage& query, const Received& from, const MdnsInterface& itf,
                           Clock::time_point now) {
    const bool legacy = from.source_port != mdns_port;  // a plain DNS resolver asking once
    const bool probe = !query.authorities.empty();
    const std::vector<Own> mine = records_for(itf);
    std::vector<const Own*> unicast;
    std::vector<const Own*> multicast;
    std::vector<DnsQuestion> answered;
    auto add = [](std::vector<const Own*>& to, const Own* own) {
        if (std::find(to.begin(), to.end(), own) == to.end()) to.push_back(own);
    };

    for (const auto& q : query.questions) {
        if (q.qclass != class_in && q.qclass != class_any) continue;
        const bool direct = legacy || q.unicast_response || !from.to_group;
        bool any = false;
        for (const auto& own : mine) {
            if (!matches(q, own.record) || known_to_asker(query, own.record)) continue;
            if (!direct && !probe) {
                auto last = last_multicast_.find({itf.index, own.kind});
                if (last != last_multicast_.end() && now - last->second < multicast_min_interval) continue;
            }
            add(direct ? unicast : multicast, &own);
            any = true;
        }
        // A question asked twice is echoed once: the answer stays small
        // whatever the asker packs into its query.
        const bool repeated = std::any_of(answered.begin(), answered.end(), [&](const DnsQuestion& a) {
            return a.type == q.type && a.qclass == q.qclass && a.name == q.name;
        });
        if (any && !repeated) answered.push_back(q);
    }

    auto build = [&](const std::vector<const Own*>& answers) {
        DnsMessage m = response();
        auto has = [&](Kind k) {
            return std::any_of(answers.begin(), answers.end(), [&](const Own* o) { return o->kind == k; });
        };
        for (const Own* o : answers) m.answers.push_back(o->record);
        // What the asker will want next: the SRV, TXT and address behind a
        // PTR, the address behind an SRV.
        for (const auto& own : mine) {
            if (has(own.kind)) continue;
            const bool wanted = (has(Kind::ServicePtr) && (own.kind == Kind::Srv || own.kind == Kind::Txt ||
                                                           own.kind == Kind::Address)) ||
                                (has(Kind::Srv) && own.kind == Kind::Address);
            if (wanted) m.additionals.push_back(own.record);
        }
        return m;
    };

    if (!unicast.empty()) {
        DnsMessage m = build(unicast);
        m.id = query.id;
        if (legacy) {
            m.questions = answered;
            for (auto* section : {&m.answers, &m.additionals}) {
                for (auto& r : *section) {
                    r.ttl = std::min(r.ttl, legacy_ttl_cap);
                    r.cache_flush = false;  // not a bit a plain resolver knows
                }
            }
        }
        pending_.push_back({now, Outgoing{itf.index, from.source, from.source_port, encode_dns_message(m)}});
    }
    if (!multicast.empty()) {
        const bool shared = std::any_of(multicast.begin(), multicast.end(), [](const Own* o) {
            return o->kind == Kind::ServicePtr || o->kind == Kind::MetaPtr;
        });
        for (const Own* o : multicast) last_multicast_[{itf.index, o->kind}] = now;
        const auto delay = shared ? random_between(shared_answer_delay_min, shared_answer_delay_max)
                                  : Clock::duration::zero();
        send_to_group(itf, build(multicast), now + delay);
    }
}

void ResponderCore::send_to_group(const MdnsInterface& itf, const DnsMessage& message, Clock::time_point due) {
    pending_.push_back({due, Outgoing{itf.index, mdns_group, mdns_port, encode_dns_message(message)}});
}

void ResponderCore::step_schedule(Clock::time_point now) {
    if ((phase_ != Phase::Probing && phase_ != Phase::Announcing) || now < next_step_) return;
    if (phase_ == Phase::Probing) {
        if (probes_sent_ < probe_count) {
            for (const auto& itf : interfaces_) {
                DnsMessage probe;
                for (const DnsName* name : {&service_.full_name, &service_.target}) {
                    probe.questions.push_back({*name, rr_type::any, class_in, true});
                    for (auto& r : unique_records(itf, *name)) {
                        r.cache_flush = false;  // never set in a probe's proposed records
                        probe.authorities.push_back(std::move(r));
                    }
                }
                // Some responders (python-zeroconf) give no address records
                // for ANY; asking for A as well lets them show a rival address.
                probe.questions.push_back({service_.target, rr_type::a, class_in, true});
                send_to_group(itf, probe, now);
            }
            ++probes_sent_;
            next_step_ = now + probe_spacing;
            return;
        }
        phase_ = Phase::Announcing;
    }
    for (const auto& itf : interfaces_) {
        DnsMessage m = response();
        for (auto& own : records_for(itf)) {
            if (own.kind == Kind::MetaPtr) continue;
            last_multicast_[{itf.index, own.kind}] = now;
            m.answers.push_back(std::move(own.record));
        }
        send_to_group(itf, m, now);
    }
    if (++announcements_sent_ >= announcement_count)
        phase_ = Phase::Announced;
    else
        next_step_ = now + announcement_spacing;
}

std::vector<Outgoing> ResponderCore::take_due(Clock::time_point now) {
    step_schedule(now);
    std::vector<Outgoing> out;
    auto keep = std::stable_partition(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due > now; });
    for (auto it = keep; it != pending_.end(); ++it) out.push_back(std::move(it->datagram));
    pending_.erase(keep, pending_.end());
    return out;
}

std::optional<ResponderCore::Clock::time_point> ResponderCore::next_due() const {
    std::optional<Clock::time_point> next;
    if (phase_ == Phase::Probing || phase_ == Phase::Announcing) next = next_step_;
    for (const auto& p : pending_)
        if (!next || p.due < *next) next = p.due;
    return next;
}

std::vector<Outgoing> ResponderCore::withdraw() {
    std::vector<Outgoing> out;
    if (phase_ == Phase::Announcing || phase_ == Phase::Announced) {
        // The service's own records go. The address record stays to expire:
        // on most desktops avahi-daemon publishes the same one for the host,
        // and a goodbye would take that from every cache on the link.
        for (const auto& itf : interfaces_) {
            DnsMessage m = response();
            for (auto& own : records_for(itf)) {
                if (own.kind != Kind::ServicePtr && own.kind != Kind::Srv && own.kind != Kind::Txt) continue;
                own.record.ttl = 0;
                own.record.cache_flush = false;
                m.answers.push_back(std::move(own.record));
            }
            out.push_back(Outgoing{itf.index, mdns_group, mdns_port, encode_dns_message(m)});
        }
    }
    phase_ = Phase::Withdrawn;
    pending_.clear();
    return out;
}

}  // namespace qm::remote::mdns
