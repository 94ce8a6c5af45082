#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "remote/host_info.hpp"
#include "remote/mdns/dns_name.hpp"

namespace qm::remote::mdns {

namespace rr_type {
constexpr std::uint16_t a = 1;
constexpr std::uint16_t ptr = 12;
constexpr std::uint16_t txt = 16;
constexpr std::uint16_t srv = 33;
constexpr std::uint16_t any = 255;  // questions only
}  // namespace rr_type

constexpr std::uint16_t class_in = 1;
constexpr std::uint16_t class_any = 255;  // questions only
// The top bit of a record's class is mDNS's cache-flush bit, of a question's
// class its unicast-response ("QU") bit.
constexpr std::uint16_t class_top_bit = 0x8000;

struct DnsRecord {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t rrclass = class_in;  // without the cache-flush bit
    bool cache_flush = false;
    std::uint32_t ttl = 0;
    // Names inside the data (PTR, SRV) are written out in full, never as
    // compression pointers, so data from any message compares byte for byte.
    std::vector<std::uint8_t> rdata;
};

DnsRecord ptr_record(const DnsName& name, const DnsName& target, std::uint32_t ttl);
DnsRecord srv_record(const DnsName& name, std::uint16_t port, const DnsName& target, std::uint32_t ttl);
// Each entry at most 255 bytes (checked by whoever builds the entries).
DnsRecord txt_record(const DnsName& name, const std::vector<std::string>& entries, std::uint32_t ttl);
DnsRecord a_record(const DnsName& name, const Ipv4Address& address, std::uint32_t ttl);

// Equal data for the record's type: the names inside PTR and SRV data match
// without regard to ASCII case, everything else byte for byte.
bool same_rdata(const DnsRecord& a, const DnsRecord& b);
// Same name, type, class and data (TTL and cache-flush bit aside).
bool same_record(const DnsRecord& a, const DnsRecord& b);
// The order that settles simultaneous probes: class, then type, then the
// data's bytes as unsigned values, a shorter prefix first. <0, 0 or >0.
int probe_order(const DnsRecord& a, const DnsRecord& b);

}  // namespace qm::remote::mdns
