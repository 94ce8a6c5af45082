#pragma once
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_read_error.hpp"
#include "common/json_read_result.hpp"
#include "common/json_value.hpp"

namespace qm {

// Readers turn one JsonValue into a typed value or refuse it with the texts of
// json_read_error.hpp. A reader is any callable `ReadResult<T>(const JsonValue&)`;
// the ones below are the value types of command arguments and records:
//
//   reader          accepts                              expected phrase
//   read_text       a string ("" too; null refused)      a string
//   read_bool       true or false (not 0/1, not "true")  a boolean
//   read_u8 .. u64  an integer token in range            u8, u16, u32, u64
//   read_i64        an integer token in range            i64
//   read_f64        any number (integers converted)      f64
//   read_bytes      an array of integers 0..255, or      a sequence (elements: u8)
//                   bytes attached beside the text (JsonBytes)
//   read_text_list  an array of strings                  a sequence (elements: a string)
//
// Integer readers refuse floats even when whole ("invalid type: floating point
// `80.0`, expected u16") and refuse integers out of range, negative ones
// included ("invalid value: integer `-1`, expected u16"). Inside arrays the
// first refused element decides; the text does not say which element it was.
ReadResult<std::string> read_text(const JsonValue& v);
ReadResult<bool> read_bool(const JsonValue& v);
ReadResult<std::uint8_t> read_u8(const JsonValue& v);
ReadResult<std::uint16_t> read_u16(const JsonValue& v);
ReadResult<std::uint32_t> read_u32(const JsonValue& v);
ReadResult<std::uint64_t> read_u64(const JsonValue& v);
ReadResult<std::int64_t> read_i64(const JsonValue& v);
ReadResult<double> read_f64(const JsonValue& v);
ReadResult<std::vector<std::uint8_t>> read_bytes(const JsonValue& v);
ReadResult<std::vector<std::string>> read_text_list(const JsonValue& v);

// A string that must equal one of `variants` exactly (case and blanks count);
// gives its index. Refusals: "unknown variant `LAN`, expected `lan` or
// `loopback`"; a non-string: "invalid type: integer `5`, expected `lan` or `loopback`".
ReadResult<std::size_t> read_variant(const JsonValue& v, std::initializer_list<std::string_view> variants);

// A reader's value type: read_u16 -> std::uint16_t.
template <class R>
using ReaderValue = typename std::invoke_result_t<R&, const JsonValue&>::value_type;

template <class R>
concept JsonReader = requires(R& r, const JsonValue& v) {
    { r(v) } -> std::same_as<ReadResult<ReaderValue<R>>>;
};

// An array whose every element `element` accepts: "a sequence".
template <JsonReader R>
ReadResult<std::vector<ReaderValue<R>>> read_list(const JsonValue& v, R element) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<ReaderValue<R>> out;
    out.reserve(v.as_array().size());
    for (const JsonValue& e : v.as_array()) {
        auto r = element(e);
        if (!r) return r.error();
        out.push_back(std::move(*r));
    }
    return out;
}

// The reader of a list of `element`: list_of(read_alias_opt).
template <JsonReader R>
auto list_of(R element) {
    return [element](const JsonValue& v) mutable { return read_list(v, element); };
}

// The reader of an optional `reader` value: null is "not given", anything else
// goes to `reader`. (An absent key is the record or argument reader's business.)
template <JsonReader R>
auto optional_of(R reader) {
    return [reader](const JsonValue& v) mutable -> ReadResult<std::optional<ReaderValue<R>>> {
        if (v.is_null()) return std::optional<ReaderValue<R>>{};
        auto r = reader(v);
        if (!r) return r.error();
        return std::optional<ReaderValue<R>>(std::move(*r));
    };
}

}  // namespace qm
