#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::remote::mdns {

// A domain name as its labels, root excluded. Labels are raw bytes (a service
// instance label may hold any byte), compared without regard to ASCII case, as
// DNS compares names.
class DnsName {
public:
    static constexpr std::size_t max_label = 63;
    static constexpr std::size_t max_wire = 255;  // every length byte and the root byte counted

    DnsName() = default;
    // From dotted text ("_quillmere._tcp.local."; the final dot is optional).
    // None for an empty label, a label over 63 bytes or a name over 255 bytes.
    static std::optional<DnsName> from_text(std::string_view dotted);
    // From labels; the same limits.
    static std::optional<DnsName> from_labels(std::vector<std::string> labels);

    const std::vector<std::string>& labels() const { return labels_; }
    // This name with `label` put in front; none when it would pass the limits.
    std::optional<DnsName> prefixed(std::string_view label) const;
    // Dotted, with the final dot; dots inside labels are shown as they are.
    std::string to_text() const;
    std::size_t wire_size() const;
    void append_wire(std::vector<std::uint8_t>& out) const;

    // The same name under DNS rules: ASCII letters match in either case.
    bool same_as(const DnsName& other) const;
    bool operator==(const DnsName& other) const { return same_as(other); }

private:
    explicit DnsName(std::vector<std::string> labels) : labels_(std::move(labels)) {}
    std::vector<std::string> labels_;
};

// Byte-wise equality with ASCII case folded.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace qm::remote::mdns
