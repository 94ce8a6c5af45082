#pragma once
#include <string_view>

namespace qm {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without leading and trailing Unicode white space. Invalid UTF-8
// is never white space, so it is kept.
std::string_view trim_white_space(std::string_view text);

// True when nothing but Unicode white space is left after trimming.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool is_valid_utf8(std::string_view text);

}  // namespace qm
