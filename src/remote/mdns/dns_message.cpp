/*
 * Converts DNS messages between wire bytes and DnsMessage. Decoding runs one Reader over the whole
 * datagram, header first and then the sections in wire order; the helpers advance its shared
 * position, and the first empty result abandons the message. Names inside PTR and SRV data are
 * expanded on the way in, so encoding can copy rdata out unchanged. Both directions keep the top
 * class bit apart from the class, as a bool, and join the two only on the wire.
 */
#include "remote/mdns/dns_message.hpp"

namespace qm::remote::mdns {
namespace {

// Six 16-bit fields: id, flags and the four section counts.
constexpr std::size_t header_size = 12;

// A bounds-checked cursor over a message it does not own. It must span the message from its first
// byte, because compression pointers are offsets from there.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t pos() const { return pos_; }
    // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + n could for a
    // huge n.
    bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }

    std::optional<std::uint8_t> u8() {
        if (!has(1)) return std::nullopt;
        return bytes_[pos_++];
    }
    std::optional<std::uint16_t> u16() {
        if (!has(2)) return std::nullopt;
        // Network byte order: the bytes 0x01 0x2C give 300.
        std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        // Separate statements fix the order of the two reads; inside one expression the operands
        // could be evaluated in either order and swap the halves.
        auto hi = u16();
        auto lo = u16();
        if (!hi || !lo) return std::nullopt;
        return static_cast<std::uint32_t>(*hi) << 16 | *lo;
    }
    std::optional<std::vector<std::uint8_t>> take(std::size_t n) {
        if (!has(n)) return std::nullopt;
        std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }

    // A name at the current position; the position moves past its in-line part.
    std::optional<DnsName> name() {
        std::vector<std::string> labels;
        std::size_t at = pos_;
        std::size_t resume = 0;  // where reading goes on after the first pointer
        // Starts at 1 for the root byte that ends each name.
        std::size_t wire = 1;
        bool jumped = false;
        for (;;) {
            if (at >= bytes_.size()) return std::nullopt;
            const std::uint8_t len = bytes_[at];
            if (len == 0) {
                ++at;
                break;
            }
            if ((len & 0xc0) == 0xc0) {
                if (at + 1 >= bytes_.size()) return std::nullopt;
                // The low 14 bits are the offset: 0xC0 0x0C points to byte 12, the first one after
                // the header.
                const std::size_t target = static_cast<std::size_t>(len & 0x3f) << 8 | bytes_[at + 1];
                // Only backwards: a cycle must then pass through a label
                // each time round, and the name's length limit ends it.
                if (target >= at) return std::nullopt;
                // Only the first pointer sits in the stream being read. Later ones are met at the
                // place it led to, so they must not move the resume point.
                if (!jumped) resume = at + 2;
                jumped = true;
                at = target;
                continue;
            }
            if ((len & 0xc0) != 0) return std::nullopt;  // 0x40 and 0x80 kinds are not in use
            if (at + 1 + len > bytes_.size()) return std::nullopt;
            wire += 1 + len;
            if (wire > DnsName::max_wire) return std::nullopt;
            labels.emplace_back(reinterpret_cast<const char*>(&bytes_[at + 1]), len);
            at += 1 + len;
        }
        pos_ = jumped ? resume : at;
        return DnsName::from_labels(std::move(labels));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The three reads run before the one test. A failed read leaves the cursor within bounds, so those
// after it do no harm and their results are dropped.
std::optional<DnsQuestion> read_question(Reader& r) {
    auto name = r.name();
    auto type = r.u16();
    auto qclass = r.u16();
    if (!name || !type || !qclass) return std::nullopt;
    return DnsQuestion{std::move(*name), *type, static_cast<std::uint16_t>(*qclass & ~class_top_bit),
                       (*qclass & class_top_bit) != 0};
}

// The data of a record, with the names of PTR and SRV data expanded.
std::optional<std::vector<std::uint8_t>> read_rdata(Reader& r, std::uint16_t type, std::size_t length) {
    if (!r.has(length)) return std::nullopt;
    const std::size_t end = r.pos() + length;
    std::vector<std::uint8_t> out;
    if (type == rr_type::ptr || type == rr_type::srv) {
        if (type == rr_type::srv) {
            auto fixed = r.take(6);  // priority, weight, port
            // take checks against the end of the message, not of the record. With a stated length
            // of 4, the six fixed bytes would run into whatever follows, and this test catches
            // that.
            if (!fixed || r.pos() > end) return std::nullopt;
            out = std::move(*fixed);
        }
        // The name may jump to anywhere earlier in the message, yet the cursor moves only past its
        // in-line part. PTR data of just 0xC0 0x0C has length 2 and ends exactly at `end`.
        auto target = r.name();
        if (!target) return std::nullopt;
        target->append_wire(out);
    } else {
        auto raw = r.take(length);
        if (!raw) return std::nullopt;
        out = std::move(*raw);
    }
    // The data must be used up exactly: a name that stops early leaves stray bytes, and one that
    // runs over has eaten into the next record.
    if (r.pos() != end) return std::nullopt;
    return out;
}

std::optional<DnsRecord> read_record(Reader& r) {
    auto name = r.name();
    auto type = r.u16();
    auto rrclass = r.u16();
    auto ttl = r.u32();
    auto length = r.u16();
    if (!name || !type || !rrclass || !ttl || !length) return std::nullopt;
    auto rdata = read_rdata(r, *type, *length);
    if (!rdata) return std::nullopt;
    return DnsRecord{std::move(*name), *type, static_cast<std::uint16_t>(*rrclass & ~class_top_bit),
                     (*rrclass & class_top_bit) != 0, *ttl, std::move(*rdata)};
}

// On failure the records read so far stay in `out`; the caller discards the whole message.
bool read_records(Reader& r, std::uint16_t count, std::vector<DnsRecord>& out) {
    for (std::uint16_t i = 0; i < count; ++i) {
        auto record = read_record(r);
        if (!record) return false;
        out.push_back(std::move(*record));
    }
    return true;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
}

void write_record(std::vector<std::uint8_t>& out, const DnsRecord& r) {
    r.name.append_wire(out);
    put16(out, r.type);
    // Puts back the bit that read_record strips: class 1 with the flush bit goes out as 0x8001.
    put16(out, static_cast<std::uint16_t>(r.rrclass | (r.cache_flush ? class_top_bit : 0)));
    put32(out, r.ttl);
    // The length field has 16 bits, so rdata must not exceed 65535 bytes.
    put16(out, static_cast<std::uint16_t>(r.rdata.size()));
    out.insert(out.end(), r.rdata.begin(), r.rdata.end());
}

}  // namespace

std::optional<DnsMessage> decode_dns_message(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    // With twelve bytes present, the six u16 reads below cannot fail, which is why they are
    // dereferenced unchecked.
    if (!r.has(header_size)) return std::nullopt;
    DnsMessage m;
    m.id = *r.u16();
    m.flags = *r.u16();
    const std::uint16_t qd = *r.u16();
    const std::uint16_t an = *r.u16();
    const std::uint16_t ns = *r.u16();
    const std::uint16_t ar = *r.u16();
    // The counts are the sender's claim. No memory is reserved from them, and a count larger than
    // the data ends at the first short read.
    for (std::uint16_t i = 0; i < qd; ++i) {
        auto q = read_question(r);
        if (!q) return std::nullopt;
        m.questions.push_back(std::move(*q));
    }
    // The sections follow one another on the wire, so the calls must keep this order; || stops at
    // the first failure. Bytes after the last counted record are ignored.
    if (!read_records(r, an, m.answers) || !read_records(r, ns, m.authorities) || !read_records(r, ar, m.additionals))
        return std::nullopt;
    return m;
}

std::vector<std::uint8_t> encode_dns_message(const DnsMessage& m) {
    std::vector<std::uint8_t> out;
    out.reserve(512);
    put16(out, m.id);
    put16(out, m.flags);
    put16(out, static_cast<std::uint16_t>(m.questions.size()));
    put16(out, static_cast<std::uint16_t>(m.answers.size()));
    put16(out, static_cast<std::uint16_t>(m.authorities.size()));
    put16(out, static_cast<std::uint16_t>(m.additionals.size()));
    for (const auto& q : m.questions) {
        q.name.append_wire(out);
        put16(out, q.type);
        put16(out, static_cast<std::uint16_t>(q.qclass | (q.unicast_response ? class_top_bit : 0)));
    }
    // Same order as the counts written above, since a reader tells the sections apart only by
    // those counts.
    for (const auto* section : {&m.answers, &m.authorities, &m.additionals})
        for (const auto& r : *section) write_record(out, r);
    return out;
}

}  // namespace qm::remote::mdns
