#include "common/unicode_text.hpp"

#include "common/json_string.hpp"

namespace qm {

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
        char32_t c = 0;
        switch (len) {
            case 1: c = b(0); break;
            case 2: c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
            case 3: c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
            default: c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

bool is_unicode_white_space(char32_t c) {
    // The whole White_Space property of the Unicode Character Database; it has
    // not changed since Unicode 6.3.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim_unicode_white_space(std::string_view s) {
    auto chars = decode_utf8(s);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && is_unicode_white_space(chars[begin])) ++begin;
    while (end > begin && is_unicode_white_space(chars[end - 1])) --end;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = begin; i < end; ++i) append_utf8(out, chars[i]);
    return out;
}

}  // namespace qm
