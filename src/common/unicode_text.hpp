#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without leading and trailing Unicode white space. Invalid UTF-8
// is never white space, so it is kept.
std::string_view trim_white_space(std::string_view text);

// True when nothing but Unicode white space is left after trimming.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool is_valid_utf8(std::string_view text);
// No byte at or above 0x80.
bool is_ascii(std::string_view text);

// The Unicode scalar values of `text`; a byte that starts no well-formed
// sequence reads as U+FFFD, so text from outside can never stop the caller.
std::vector<char32_t> decode_utf8(std::string_view text);

// The first `n` characters (code points) of valid UTF-8 text, without
// decoding the rest: a bound for text that may be huge.
std::string_view first_chars(std::string_view text, std::size_t n);

void append_utf8(std::string& out, char32_t c);

}  // namespace qm
