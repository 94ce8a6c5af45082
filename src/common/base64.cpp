/*
 * Converts between bytes and base64 text, three bytes to four characters at a time through a
 * 24-bit word. One encoder serves both alphabets and appends to the caller's string; the public
 * functions choose its alphabet and padding. The decoder reads the standard alphabet alone,
 * through a reverse table derived from it at compile time.
 */
#include "common/base64.hpp"

#include <array>

namespace qm {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void encode(std::string& out, std::span<const std::uint8_t> in, const char* alphabet, bool pad) {
    const std::size_t whole = in.size() / 3 * 3, rest = in.size() - whole;
    std::size_t o = out.size();
    // The size must be exact, because the writes below go through a raw pointer and never grow the
    // string. Four bytes have whole = 3 and rest = 1, which adds 8 characters padded or 6
    // unpadded.
    out.resize(o + whole / 3 * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1));
    char* p = out.data();
    for (std::size_t i = 0; i < whole; i += 3) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        p[o++] = alphabet[v >> 18];
        p[o++] = alphabet[(v >> 12) & 63];
        p[o++] = alphabet[(v >> 6) & 63];
        p[o++] = alphabet[v & 63];
    }
    if (rest == 0) return;
    // Missing low bytes count as zero: one leftover byte fills two characters, two fill three.
    std::uint32_t v = (in[whole] << 16) | (rest == 2 ? in[whole + 1] << 8 : 0);
    p[o++] = alphabet[v >> 18];
    p[o++] = alphabet[(v >> 12) & 63];
    if (rest == 2) p[o++] = alphabet[(v >> 6) & 63];
    if (pad) {
        p[o++] = '=';
        if (rest == 1) p[o++] = '=';
    }
}

// The value of each base64 character of the standard alphabet; 64 for any other byte.
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(64);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kStd[i])] = static_cast<std::uint8_t>(i);
    return t;
}();

}  // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) { encode(out, bytes, kStd, true); }

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encode(out, bytes, kStd, true);
    return out;
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encode(out, bytes, kUrl, false);
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    // A non-empty text has at least four characters here, so size() - 2 is in range.
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - pad);
    auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t a = kValues[in[i]], b = kValues[in[i + 1]];
        std::uint32_t c = last && pad == 2 ? 0 : kValues[in[i + 2]];
        std::uint32_t d = last && pad >= 1 ? 0 : kValues[in[i + 3]];
        // Real values fit in six bits and the marker 64 sets the seventh, so a single bad
        // character lifts the OR above 63. A misplaced '=' is refused the same way.
        if ((a | b | c | d) > 63) return std::nullopt;
        std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        out[o++] = static_cast<std::uint8_t>(v >> 16);
        if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v >> 8);
        if (o < out.size()) out[o++] = static_cast<std::uint8_t>(v);
    }
    return out;
}

}  // namespace qm
