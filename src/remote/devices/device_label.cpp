/*
 * Cleans a label by decoding it to code points, filtering and cutting those, then encoding and
 * trimming the result.
 */
#include "remote/devices/device_label.hpp"

#include <vector>

#include "common/unicode_text.hpp"

namespace qm::remote {
namespace {

constexpr std::size_t kMaxLabelChars = 64;

// Tabs and line breaks count as control characters and leave no space behind, so "a\tb" becomes
// "ab".
bool is_dropped(char32_t c) {
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
                c == 0x061C;
    return control || bidi;
}

}  // namespace

std::string sanitize_device_label(std::string_view text) {
    std::vector<char32_t> kept;
    for (char32_t c : decode_utf8(text)) {
        // Counts kept code points, not bytes, before trimming: 64 leading spaces use up the limit.
        if (kept.size() == kMaxLabelChars) break;
        if (!is_dropped(c)) kept.push_back(c);
    }
    std::string cut;
    for (char32_t c : kept) append_utf8(cut, c);
    std::string out(trim_white_space(cut));
    return out.empty() ? std::string("Unnamed device") : out;
}

}  // namespace qm::remote
