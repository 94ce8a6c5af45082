/*
 * Builds PTR, SRV, TXT and A records and compares records. The builders lay the data out in wire
 * form at once, so encoding and comparison work straight on the rdata bytes. Equality ignores
 * ASCII case inside names, while probe_order compares raw bytes, so two records can count as the
 * same and still not order as equal.
 */
#include "remote/mdns/dns_record.hpp"

#include <algorithm>

namespace qm::remote::mdns {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
}

std::uint8_t fold(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c - 'A' + 'a') : c; }

// From `from` on, bytes compare with ASCII case folded: a name in wire form
// (its length bytes are below 64, so folding never touches them).
bool equal_folding_from(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t from) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The bytes before `from` are numbers, not text. Folding them would make port 65 (0x41)
        // equal to port 97 (0x61).
        if (i < from ? a[i] != b[i] : fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

DnsRecord ptr_record(const DnsName& name, const DnsName& target, std::uint32_t ttl) {
    // No cache-flush bit: several responders may hold PTR records under one service name, and the
    // bit would make caches drop the others' records. The other builders set it because their
    // names belong to a single host or instance.
    DnsRecord r{name, rr_type::ptr, class_in, false, ttl, {}};
    target.append_wire(r.rdata);
    return r;
}

DnsRecord srv_record(const DnsName& name, std::uint16_t port, const DnsName& target, std::uint32_t ttl) {
    DnsRecord r{name, rr_type::srv, class_in, true, ttl, {}};
    put16(r.rdata, 0);  // priority
    put16(r.rdata, 0);  // weight
    put16(r.rdata, port);
    target.append_wire(r.rdata);
    return r;
}

DnsRecord txt_record(const DnsName& name, const std::vector<std::string>& entries, std::uint32_t ttl) {
    DnsRecord r{name, rr_type::txt, class_in, true, ttl, {}};
    for (const auto& e : entries) {
        // Each entry follows its own length byte: "a=1" becomes 3, 'a', '=', '1'.
        r.rdata.push_back(static_cast<std::uint8_t>(e.size()));
        r.rdata.insert(r.rdata.end(), e.begin(), e.end());
    }
    if (entries.empty()) r.rdata.push_back(0);  // a TXT record always holds one string
    return r;
}

DnsRecord a_record(const DnsName& name, const Ipv4Address& address, std::uint32_t ttl) {
    DnsRecord r{name, rr_type::a, class_in, true, ttl, {}};
    // The octets are already in network order, highest first.
    r.rdata.assign(address.octets.begin(), address.octets.end());
    return r;
}

bool same_rdata(const DnsRecord& a, const DnsRecord& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case rr_type::ptr: return equal_folding_from(a.rdata, b.rdata, 0);
    case rr_type::srv: return equal_folding_from(a.rdata, b.rdata, 6);  // priority, weight, port exact
    default: return a.rdata == b.rdata;
    }
}

bool same_record(const DnsRecord& a, const DnsRecord& b) {
    return a.name == b.name && a.type == b.type && a.rrclass == b.rrclass && same_rdata(a, b);
}

int probe_order(const DnsRecord& a, const DnsRecord& b) {
    if (a.rrclass != b.rrclass) return a.rrclass < b.rrclass ? -1 : 1;
    if (a.type != b.type) return a.type < b.type ? -1 : 1;
    // Stops at the first difference or at the end of the shorter data. {1, 200} sorts after {1,
    // 3}, as bytes are unsigned; {1, 2} sorts before {1, 2, 0}, as it runs out first.
    const auto [ia, ib] = std::mismatch(a.rdata.begin(), a.rdata.end(), b.rdata.begin(), b.rdata.end());
    if (ia != a.rdata.end() && ib != b.rdata.end()) return *ia < *ib ? -1 : 1;
    if (ia == a.rdata.end() && ib == b.rdata.end()) return 0;
    return ia == a.rdata.end() ? -1 : 1;
}

}  // namespace qm::remote::mdns
