#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

#include "common/json_read_result.hpp"
#include "common/json_value.hpp"

namespace qm {

struct JsonParseOptions {
    // Arrays and objects nest at most this many levels, the outermost value
    // counting as the first; deeper nesting fails even inside ignored values.
    std::size_t max_depth = 127;
};

// Parses one JSON text strictly by RFC 8259: exactly one value, with only
// spaces, tabs, line feeds and carriage returns around it; no comments, no
// trailing commas, no NaN or Infinity, no leading zeros, no raw control
// characters in strings, no invalid UTF-8 and no escaped lone surrogate
// ("\ud800" alone fails; a well-formed pair is decoded). A number whose value
// is beyond the f64 range fails ("number out of range"); one that only
// underflows reads as the nearest f64.
//
// Object members stay in document order with repeated keys kept; integer
// tokens stay integers (see JsonValue). The failure text says what went wrong
// and where: "syntax error at line 1 column 7".
ReadResult<JsonValue> parse_json(std::string_view text, const JsonParseOptions& options = {});

// What of a flat record's text is worth building: for a reader that takes only
// the outermost value's own scalars, so that members it would ignore cost no
// memory however large they are.
struct JsonShallow {
    // The members of an outermost object that are kept, at most two of each key
    // (enough for a reader to see that a key was repeated); the others are read
    // and dropped.
    std::function<bool(std::string_view key)> keep_member;
    // The elements of an outermost array that are kept; one more than this is
    // kept of a longer array (enough for a reader to see that it is too long),
    // the rest are read and dropped.
    std::size_t max_elements = 0;
};

// As parse_json, with the same checks over the whole text, but builds only
// what `shallow` keeps, and any array or object nested in what it keeps as an
// empty one of its kind.
ReadResult<JsonValue> parse_json_shallow(std::string_view text, const JsonShallow& shallow,
                                         const JsonParseOptions& options = {});

}  // namespace qm
