#pragma once
#include <string>
#include <string_view>

namespace qm::files {

// `s` without leading and trailing characters of the Unicode White_Space property.
// Ill-formed bytes are not white space and stay.
std::string_view trim_white_space(std::string_view s);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` with each maximal ill-formed subsequence replaced by U+FFFD, so that a file
// name the system gives as arbitrary bytes can travel as JSON text.
std::string to_valid_utf8(std::string_view s);

// The full Unicode lower-case mapping of well-formed UTF-8 text, language-neutral,
// with the final-sigma rule.
std::string unicode_lower(std::string_view s);

}  // namespace qm::files
