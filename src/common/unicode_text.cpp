/*
 * Checks, trims, decodes and encodes UTF-8. Trimming, validation and decoding share decode, which
 * advances by at least one byte per call, so their loops also end on malformed input. The ASCII
 * check and first_chars work on bytes without decoding. Trimmed and shortened results are views
 * into the caller's text and live no longer than it does.
 */
#include "common/unicode_text.hpp"

#include <cstdint>
#include <cstring>

namespace qm {
namespace {

// Above 0x10FFFF, so it equals no decoded character; it is not white space either, so a malformed
// byte stops a trim.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one well-formed UTF-8 sequence at s[i], advancing i; kInvalid (and
// one byte) for anything else, overlong forms and surrogates included.
char32_t decode(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    // Must precede the loop below, which reads up to s[i + len - 1].
    if (i + len > s.size()) {
        ++i;
        return kInvalid;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            // Skips the lead byte alone, so that what follows is still decoded: E2 41 42 gives
            // kInvalid, then "A" and "B".
            ++i;
            return kInvalid;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the two-byte minimum 0x80, and is rejected as overlong; ED A0
    // 80 decodes to the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += len;
    return cp;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!is_unicode_white_space(decode(text, next))) break;
        start = next;
    }
    // Trailing white space: the last run of white-space code points.
    std::size_t end = start, i = start;
    while (i < text.size()) {
        char32_t c = decode(text, i);
        // Only a non-blank character moves end, so inner blanks stay: " a b " has start 1 and end
        // 4, giving "a b". For all-blank text end stays at start and the result is empty.
        if (!is_unicode_white_space(c)) end = i;
    }
    return text.substr(start, end - start);
}

bool is_ascii(std::string_view text) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & high_bits) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

bool is_valid_utf8(std::string_view text) {
    // Runs of ASCII, the bulk of most text, are checked eight bytes at a time.
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    for (std::size_t i = 0; i < text.size();) {
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & high_bits) == 0) {
                i += 8;
                continue;
            }
        }
        // Reached when the word holds a non-ASCII byte or fewer than eight bytes remain; after one
        // character the word test is tried again.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else if (decode(text, i) == kInvalid) {
            return false;
        }
    }
    return true;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    // Each code point uses up at least one byte, so the vector never grows past this.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decode(text, i);
        // One replacement per rejected byte: a text cut off after E2 82 yields two.
        out.push_back(c == kInvalid ? U'\uFFFD' : c);
    }
    return out;
}

// Expects a code point up to 0x10FFFF and does not check it. U+20AC falls in the three-byte case
// and becomes E2 82 AC.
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

// Cuts where character n, counted from zero, begins, so no sequence is split: for "aéb" and n = 2
// that is byte 3. With n or fewer characters the whole text is returned.
std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each character starts at a byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n) return text.substr(0, i);
    }
    return text;
}

}  // namespace qm
