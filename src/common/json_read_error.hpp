#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json_read_result.hpp"
#include "common/json_value.hpp"

namespace qm {

// The texts of refused values, in the phrases every reader shares. What was
// found is named as the JSON reader words it:
//   null, boolean `true`, integer `-1`, floating point `2.5`, string "1",
//   sequence, map
// A string is quoted with ", \ and invisible characters escaped (\n, \t, \r, \0,
// \u{1b}); a float is written in its shortest form with a fraction part
// ("80.0", "1e16"); an integer beyond 64 bits is written as the document had it.
// What was expected is the reader's phrase: "u16", "a string", "a boolean",
// "a sequence", "f64", "struct SpawnOpts"...
std::string describe_found(const JsonValue& found);

// "invalid type: <found>, expected <expected>": a value of the wrong JSON kind.
ReadError invalid_type(const JsonValue& found, std::string_view expected);
// "invalid value: <found>, expected <expected>": the right kind, out of range.
ReadError invalid_value(const JsonValue& found, std::string_view expected);
// "invalid length <n>, expected <expected>": an array of the wrong length.
ReadError invalid_length(std::size_t length, std::string_view expected);
// "missing field `<key>`"
ReadError missing_field(std::string_view key);
// "duplicate field `<key>`"
ReadError duplicate_field(std::string_view key);
// "unknown variant `<text>`, expected `a` or `b`" (one of `a`, `b`, `c` for more).
ReadError unknown_variant(std::string_view text, std::initializer_list<std::string_view> variants);
// The expectation phrase of a set of variants: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::initializer_list<std::string_view> variants);

}  // namespace qm
