#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view s);

// The Unicode scalar values of `s`; a byte that starts no well-formed sequence
// reads as U+FFFD, so text from outside can never stop the caller.
std::vector<char32_t> decode_utf8(std::string_view s);

void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `s` without Unicode white space at either end (ill-formed bytes read as U+FFFD).
std::string trim_unicode_white_space(std::string_view s);

}  // namespace qm
