/*
 * Builds, compares and serialises DNS names kept as lists of labels. Names made from text or by
 * prefixing go through from_labels, the one place where the limits are checked. The wire writer
 * relies on those limits and does not test them again.
 */
#include "remote/mdns/dns_name.hpp"

namespace qm::remote::mdns {
namespace {

// Touches ASCII letters only and ignores the locale, so bytes of multi-byte characters must match
// exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool within_limits(const std::vector<std::string>& labels) {
    // Root byte first, then a length byte per label: "_tcp.local" takes 1 + 5 + 6 = 12.
    std::size_t wire = 1;
    for (const auto& l : labels) {
        if (l.empty() || l.size() > DnsName::max_label) return false;
        wire += 1 + l.size();
    }
    return wire <= DnsName::max_wire;
}

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::optional<DnsName> DnsName::from_labels(std::vector<std::string> labels) {
    if (!within_limits(labels)) return std::nullopt;
    return DnsName(std::move(labels));
}

std::optional<DnsName> DnsName::from_text(std::string_view dotted) {
    // A lone "." becomes empty here and ends as the root name, with no labels.
    if (!dotted.empty() && dotted.back() == '.') dotted.remove_suffix(1);
    std::vector<std::string> labels;
    while (!dotted.empty()) {
        const auto dot = dotted.find('.');
        // A leading or doubled dot gives an empty label, which from_labels refuses. There is no
        // escaping, so a label containing a dot must come through from_labels or prefixed.
        labels.emplace_back(dotted.substr(0, dot));
        if (dot == std::string_view::npos) break;
        dotted.remove_prefix(dot + 1);
        if (dotted.empty()) return std::nullopt;  // "a..": an empty label
    }
    return from_labels(std::move(labels));
}

std::optional<DnsName> DnsName::prefixed(std::string_view label) const {
    std::vector<std::string> labels;
    labels.reserve(labels_.size() + 1);
    labels.emplace_back(label);
    labels.insert(labels.end(), labels_.begin(), labels_.end());
    return from_labels(std::move(labels));
}

std::string DnsName::to_text() const {
    std::string out;
    for (const auto& l : labels_) {
        out += l;
        out += '.';
    }
    return out.empty() ? "." : out;
}

std::size_t DnsName::wire_size() const {
    std::size_t n = 1;
    for (const auto& l : labels_) n += 1 + l.size();
    return n;
}

void DnsName::append_wire(std::vector<std::uint8_t>& out) const {
    for (const auto& l : labels_) {
        // Lengths stay at 63 or less, so the top two bits are clear and a reader cannot take this
        // byte for a compression pointer.
        out.push_back(static_cast<std::uint8_t>(l.size()));
        out.insert(out.end(), l.begin(), l.end());
    }
    out.push_back(0);
}

bool DnsName::same_as(const DnsName& other) const {
    if (labels_.size() != other.labels_.size()) return false;
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (!equal_ignoring_ascii_case(labels_[i], other.labels_[i])) return false;
    return true;
}

}  // namespace qm::remote::mdns
