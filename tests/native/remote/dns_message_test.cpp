/*
 * Tests the DNS message code at byte level. Messages built from records are encoded, decoded and
 * encoded again, while hand-made packets, put together with header and cat, exercise what the
 * encoder would not produce: compression pointers, wrong lengths and broken names. The remaining
 * tests cover the size limits of names, their comparison without regard to case, and the order
 * used to compare records when probing.
 */
#include "remote/mdns/dns_message.hpp"

#include <gtest/gtest.h>

namespace qm::remote::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Dereferences the result unchecked, so it may be used only with text that from_text accepts;
// names expected to fail call from_text directly.
DnsName name(const char* text) { return *DnsName::from_text(text); }

// Writes the 12 header bytes in network order with a fixed id. The first name therefore starts at
// offset 12, which the compression pointers in the packets below rely on.
Bytes header(std::uint16_t flags, std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0) {
    auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xff); };
    return {0x12, 0x34, hi(flags), lo(flags), hi(qd), lo(qd), hi(an), lo(an), hi(ns), lo(ns), hi(ar), lo(ar)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DnsName, Limits) {
    // A missing final dot is supplied: text with and without it gives the same form from to_text.
    EXPECT_EQ(name("_quillmere._tcp.local").to_text(), "_quillmere._tcp.local.");
    EXPECT_TRUE(name("ABC.local.") == name("abc.LOCAL."));
    EXPECT_FALSE(name("abc.local.") == name("abd.local."));
    EXPECT_FALSE(DnsName::from_text("a..local."));
    EXPECT_FALSE(DnsName::from_text(std::string(64, 'a') + ".local."));
    EXPECT_TRUE(DnsName::from_text(std::string(63, 'a') + ".local."));
    std::string long_name;
    // Each label takes a length byte and 63 characters, and the root adds one zero byte: 257 in
    // all, above the limit of 255, although each label is valid by itself.
    for (int i = 0; i < 4; ++i) long_name += std::string(63, 'a') + ".";  // 4 * 64 + 1 bytes on the wire
    EXPECT_FALSE(DnsName::from_text(long_name));
}

TEST(DnsMessage, RoundTripWithBits) {
    DnsMessage m;
    m.id = 7;
    m.flags = dns_flags::response | dns_flags::authoritative;
    m.questions.push_back({name("my-pc._quillmere._tcp.local."), rr_type::any, class_in, true});
    m.answers.push_back(ptr_record(name("_quillmere._tcp.local."), name("my-pc._quillmere._tcp.local."), 4500));
    m.answers.push_back(srv_record(name("my-pc._quillmere._tcp.local."), 8765, name("my-pc.local."), 120));
    m.authorities.push_back(txt_record(name("my-pc._quillmere._tcp.local."), {"host=my pc", "v=1"}, 4500));
    m.additionals.push_back(a_record(name("my-pc.local."), Ipv4Address{{198, 51, 100, 1}}, 120));

    const Bytes wire = encode_dns_message(m);
    auto back = decode_dns_message(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 7);
    EXPECT_TRUE(back->is_response());
    ASSERT_EQ(back->questions.size(), 1u);
    EXPECT_TRUE(back->questions[0].unicast_response);
    // On the wire the unicast wish is the top bit of the class field. It has to come back as a
    // flag, with the class itself free of it.
    EXPECT_EQ(back->questions[0].qclass, class_in);
    ASSERT_EQ(back->answers.size(), 2u);
    // The pointer record is shared by all instances of a service, so it must not tell receivers to
    // flush others' entries; the service record belongs to one host and does.
    EXPECT_FALSE(back->answers[0].cache_flush);
    EXPECT_TRUE(back->answers[1].cache_flush);
    EXPECT_EQ(back->answers[1].rrclass, class_in);
    EXPECT_EQ(back->answers[1].ttl, 120u);
    EXPECT_TRUE(same_record(back->answers[1], m.answers[1]));
    // Each text is preceded by its length: 10 for "host=my pc" and 3 for "v=1".
    EXPECT_EQ(back->authorities[0].rdata, (Bytes{10, 'h', 'o', 's', 't', '=', 'm', 'y', ' ', 'p', 'c', 3, 'v', '=', '1'}));
    EXPECT_EQ(back->additionals[0].rdata, (Bytes{198, 51, 100, 1}));
    EXPECT_EQ(encode_dns_message(*back), wire);
}

TEST(DnsMessage, CompressedNamesAreWrittenOutInFull) {
    // Question "a.local." at 12; the SRV's owner points at it (0xc00c) and its
    // target is "b" followed by a pointer to "local." at 14.
    const Bytes wire = cat({header(0x8400, 1, 1),
                            {1, 'a', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 33, 0, 1},
                            {0xc0, 12, 0, 33, 0x80, 1, 0, 0, 0, 120, 0, 10, 0, 0, 0, 0, 0x22, 0xb8,
                             1, 'b', 0xc0, 14}});
    // The answer's class bytes 0x80 1 are class 1 with the cache flush bit set. Its data length of
    // 10 covers six bytes of priority, weight and port, two for the label b and two for the
    // pointer; 0x22b8 is port 8888.
    auto m = decode_dns_message(wire);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->answers.size(), 1u);
    EXPECT_EQ(m->answers[0].name.to_text(), "a.local.");
    EXPECT_TRUE(m->answers[0].cache_flush);
    // The lifetimes 120 and 0 differ, and so does the letter case of both names, yet the records
    // count as the same. The next check changes just the port, which is enough to tell them apart.
    EXPECT_TRUE(same_record(m->answers[0], srv_record(name("A.local."), 8888, name("B.Local."), 0)));
    EXPECT_FALSE(same_record(m->answers[0], srv_record(name("a.local."), 8889, name("b.local."), 0)));
}

TEST(DnsMessage, MalformedMessagesAreRefused) {
    // A complete question of 7 bytes: the label a, the root's zero byte, type 1 and class 1. With
    // a count of 2 in the header, the decoder runs out of bytes at the second one.
    const Bytes question = {1, 'a', 0, 0, 1, 0, 1};
    struct Case {
        const char* what;
        Bytes wire;
    } cases[] = {
        {"short header", {0, 0, 0, 0, 0}},
        {"more questions than bytes", cat({header(0, 2, 0), question})},
        {"pointer to itself", cat({header(0, 1, 0), {0xc0, 12, 0, 1, 0, 1}})},
        {"pointer forwards", cat({header(0, 1, 0), {0xc0, 14, 1, 'a', 0, 0, 1, 0, 1}})},
        {"pointer cycle through a label", cat({header(0, 1, 0), {1, 'a', 0xc0, 12, 0, 1, 0, 1}})},
        {"reserved label kind", cat({header(0, 1, 0), {0x41, 'a', 0, 0, 1, 0, 1}})},
        {"label past the end", cat({header(0, 1, 0), {5, 'a', 'b'}})},
        {"record data past the end", cat({header(0x8400, 0, 1), {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2}})},
        {"PTR data longer than its name", cat({header(0x8400, 0, 1), {0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 3, 0, 0, 0}})},
        {"SRV data shorter than its fields", cat({header(0x8400, 0, 1), {0, 0, 33, 0, 1, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0}})},
    };
    // Some rows fail on a length alone: the PTR data claims 3 bytes although the root name uses 1,
    // and the SRV data claims 4 although its fixed fields need 6. In the cycle row, the pointer at
    // 14 leads back to the label at 12, so following it blindly would never end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decode_dns_message(c.wire));
    }
    // A name of 255 bytes on the wire is the most there may be.
    Bytes longest = header(0, 1, 0);
    for (int i = 0; i < 3; ++i) {
        longest.push_back(63);
        longest.insert(longest.end(), 63, 'a');
    }
    // Three labels of 64 bytes make 192, this one adds 62, and the root byte appended in the call
    // completes 255.
    longest.push_back(61);
    longest.insert(longest.end(), 61, 'a');
    EXPECT_TRUE(decode_dns_message(cat({longest, {0, 0, 1, 0, 1}})));
    // The last label with its length byte fills the final 62 bytes, so this index is that length
    // byte. It has to be changed before the push, which would shift the position; the name then
    // takes 256 bytes.
    longest[longest.size() - 62] = 62;
    longest.push_back('a');
    EXPECT_FALSE(decode_dns_message(cat({longest, {0, 0, 1, 0, 1}})));
}

TEST(DnsRecord, ProbeOrder) {
    const DnsName n = name("x.local.");
    const auto a1 = a_record(n, Ipv4Address{{10, 0, 0, 1}}, 120);
    const auto a2 = a_record(n, Ipv4Address{{10, 0, 0, 2}}, 120);
    const auto srv = srv_record(n, 1, n, 120);
    EXPECT_LT(probe_order(a1, a2), 0);
    EXPECT_GT(probe_order(a2, a1), 0);
    EXPECT_EQ(probe_order(a1, a1), 0);
    // The SRV data starts with a zero byte and the address with 10, so comparing data first would
    // turn this result round.
    EXPECT_LT(probe_order(a2, srv), 0);  // type before data
    const auto shorter = txt_record(n, {"ab"}, 1);
    const auto longer = txt_record(n, {"ab", "c"}, 1);
    // The shorter data is a prefix of the longer one; when all shared bytes are equal, the one
    // that ends first comes first.
    EXPECT_LT(probe_order(shorter, longer), 0);
}

}  // namespace
}  // namespace qm::remote::mdns
