#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "remote/mdns/dns_name.hpp"
#include "remote/mdns/dns_record.hpp"

namespace qm::remote::mdns {

struct DnsQuestion {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t qclass = class_in;  // without the unicast-response bit
    bool unicast_response = false;    // "QU": the asker wants the answer sent to it alone
};

namespace dns_flags {
constexpr std::uint16_t response = 0x8000;
constexpr std::uint16_t authoritative = 0x0400;
constexpr std::uint16_t truncated = 0x0200;
constexpr std::uint16_t opcode_mask = 0x7800;
constexpr std::uint16_t rcode_mask = 0x000f;
}  // namespace dns_flags

struct DnsMessage {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<DnsQuestion> questions;
    std::vector<DnsRecord> answers;
    std::vector<DnsRecord> authorities;
    std::vector<DnsRecord> additionals;

    bool is_response() const { return (flags & dns_flags::response) != 0; }
};

// Reads one message as it came off the network. Compressed names are followed
// backwards only (so a pointer can never loop), names inside PTR and SRV data
// are written out in full, and anything malformed (a short read, a bad label,
// data left over or missing inside a record) refuses the whole message.
std::optional<DnsMessage> decode_dns_message(std::span<const std::uint8_t> bytes);

// Writes a message without name compression: the messages this responder
// sends are small, and uncompressed names cannot be misread by any peer.
std::vector<std::uint8_t> encode_dns_message(const DnsMessage& message);

}  // namespace qm::remote::mdns
