/*
 * Reduces a host name to a label usable as a service instance name by replacing characters,
 * trimming and then cutting. "--Zoë's PC--" becomes "--Zo--s-PC--" and then "Zo--s-PC".
 */
#include "remote/mdns/instance_name.hpp"

#include "common/unicode_text.hpp"

namespace qm::remote {
namespace {

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string mdns_safe_chars(std::string_view text) {
    std::string out;
    for (char32_t c : decode_utf8(text)) out += is_ascii_alnum(c) ? static_cast<char>(c) : '-';
    return out;
}

std::string take_chars(std::string_view text, std::size_t count) {
    std::string out;
    const auto chars = decode_utf8(text);
    for (std::size_t i = 0; i < chars.size() && i < count; ++i) append_utf8(out, chars[i]);
    return out;
}

std::string mdns_instance_name(std::string_view host_name) {
    constexpr std::size_t max_instance = 63;  // one DNS label
    const std::string safe = mdns_safe_chars(host_name);
    const auto first = safe.find_first_not_of('-');
    // Covers an empty name as well as one made up wholly of replaced characters.
    if (first == std::string::npos) return "quillmere";
    const auto last = safe.find_last_not_of('-');
    // The text is pure ASCII by now, so 63 characters are also 63 bytes, the unit a DNS label is
    // limited in.
    return take_chars(std::string_view(safe).substr(first, last - first + 1), max_instance);
}

}  // namespace qm::remote
