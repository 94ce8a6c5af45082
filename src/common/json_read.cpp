/*
 * Checks one parsed JSON value against a C++ type and returns the converted value or a refusal
 * text. The integer readers test the kind before the range, so a wrong kind and an out-of-range
 * number are worded differently. The array readers run an element reader over the items and pass
 * its first error up unchanged. Nothing is kept between calls.
 */
#include "common/json_read.hpp"

#include <limits>

namespace qm {
namespace {

template <class T>
ReadResult<T> read_unsigned(const JsonValue& v, std::string_view expected) {
    if (v.kind() != JsonValue::Kind::Integer) return invalid_type(v, expected);
    // Empty for negative integers and for those beyond 64 bits, so both end as invalid_value. The
    // limit is compared before the cast, which would otherwise wrap 256 to 0 for a u8.
    auto u = v.to_u64();
    if (!u || *u > std::numeric_limits<T>::max()) return invalid_value(v, expected);
    return static_cast<T>(*u);
}

}  // namespace

ReadResult<std::string> read_text(const JsonValue& v) {
    if (v.kind() != JsonValue::Kind::String) return invalid_type(v, "a string");
    return v.as_string();
}

ReadResult<bool> read_bool(const JsonValue& v) {
    if (v.kind() != JsonValue::Kind::Bool) return invalid_type(v, "a boolean");
    return v.as_bool();
}

ReadResult<std::uint8_t> read_u8(const JsonValue& v) { return read_unsigned<std::uint8_t>(v, "u8"); }
ReadResult<std::uint16_t> read_u16(const JsonValue& v) { return read_unsigned<std::uint16_t>(v, "u16"); }
ReadResult<std::uint32_t> read_u32(const JsonValue& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
ReadResult<std::uint64_t> read_u64(const JsonValue& v) { return read_unsigned<std::uint64_t>(v, "u64"); }

ReadResult<std::int64_t> read_i64(const JsonValue& v) {
    if (v.kind() != JsonValue::Kind::Integer) return invalid_type(v, "i64");
    auto i = v.to_i64();
    if (!i) return invalid_value(v, "i64");
    return *i;
}

ReadResult<double> read_f64(const JsonValue& v) {
    // Needs no kind test of its own: to_f64 is empty for every non-number, and integers convert,
    // rounding where a double cannot hold them exactly.
    auto d = v.to_f64();
    if (!d) return invalid_type(v, "f64");
    return *d;
}

ReadResult<std::vector<std::uint8_t>> read_bytes(const JsonValue& v) {
    // Attached bytes are within 0..255 by type, so they skip the per-element check.
    if (v.kind() == JsonValue::Kind::Bytes) return v.as_bytes();
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<std::uint8_t> out;
    out.reserve(v.as_array().size());
    for (const JsonValue& e : v.as_array()) {
        auto b = read_u8(e);
        if (!b) return b.error();
        out.push_back(*b);
    }
    return out;
}

ReadResult<std::vector<std::string>> read_text_list(const JsonValue& v) { return read_list(v, read_text); }

ReadResult<std::size_t> read_variant(const JsonValue& v, std::initializer_list<std::string_view> variants) {
    if (v.kind() != JsonValue::Kind::String) return invalid_type(v, one_of(variants));
    // The index follows the order of the caller's list: "loopback" in {"lan", "loopback"} gives 1,
    // so reordering that list changes the results.
    std::size_t i = 0;
    for (std::string_view name : variants) {
        if (v.as_string() == name) return i;
        ++i;
    }
    return unknown_variant(v.as_string(), variants);
}

}  // namespace qm
