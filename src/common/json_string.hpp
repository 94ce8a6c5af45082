#pragma once
#include <string>
#include <string_view>

namespace qm {

// Appends `s` as a JSON string literal: quotes, backslashes and control characters
// escaped (\b \f \n \r \t, others as \u00XX), everything else as is. Bytes that are
// not well-formed UTF-8 become U+FFFD so the output is always valid JSON text.
void append_json_string(std::string& out, std::string_view s);

inline std::string json_string(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_json_string(out, s);
    return out;
}

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

}  // namespace qm
