#pragma once
#include <string>
#include <string_view>

namespace qm::files {

// The text helpers that need ICU; trimming white space and checking UTF-8 are in
// common/unicode_text.hpp.

// `s` with each maximal ill-formed subsequence replaced by U+FFFD, so that a file
// name the system gives as arbitrary bytes can travel as JSON text.
std::string to_valid_utf8(std::string_view s);

// The full Unicode lower-case mapping of well-formed UTF-8 text, language-neutral,
// with the final-sigma rule.
std::string unicode_lower(std::string_view s);

}  // namespace qm::files
