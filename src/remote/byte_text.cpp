/*
 * Turns bytes into hexadecimal text and back; the fingerprint text is joined from the same
 * upper-case pairs that are also available as a list.
 */
#include "remote/byte_text.hpp"

namespace qm::remote {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<Bytes> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    // The value 0 to 15 of one digit, or -1 for a character that is no digit.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        // One bad digit rejects the whole text, while an empty text gives an empty vector.
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "a5", hi is 10 and lo is 5, which makes 165.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<std::string> fingerprint_hex_pairs(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::vector<std::string> out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) out.push_back({digits[b >> 4], digits[b & 15]});
    return out;
}

std::string fingerprint_text(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::string& pair : fingerprint_hex_pairs(bytes)) {
        // The bytes 10 and 255 give "0A:FF".
        if (!out.empty()) out.push_back(':');
        out += pair;
    }
    return out;
}

}  // namespace qm::remote
