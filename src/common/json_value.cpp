/*
 * Classifies, converts and searches the value held in the variant v_. The conversions and find
 * probe for the alternatives they can use and come back empty otherwise, so callers may ask
 * without testing the kind first.
 */
#include "common/json_value.hpp"

#include <charconv>

namespace qm {

JsonValue JsonValue::integer(std::int64_t n) {
    // Sends non-negative numbers down the unsigned path, so that 5 has one form and compares equal
    // whichever factory made it.
    if (n >= 0) return unsigned_integer(static_cast<std::uint64_t>(n));
    return JsonValue(std::in_place_type<std::int64_t>, n);
}

JsonValue::Kind JsonValue::kind() const {
    // The numbers are positions in v_'s list of alternatives, so reordering that list means
    // changing these cases too.
    switch (v_.index()) {
        case 0: return Kind::Null;
        case 1: return Kind::Bool;
        case 2:
        case 3:
        case 4: return Kind::Integer;
        case 5: return Kind::Float;
        case 6: return Kind::String;
        case 7: return Kind::Array;
        case 8: return Kind::Object;
        default: return Kind::Bytes;
    }
}

std::optional<std::uint64_t> JsonValue::to_u64() const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    return std::nullopt;
}

std::optional<std::int64_t> JsonValue::to_i64() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto* u = std::get_if<std::uint64_t>(&v_)) {
        // Tested before the cast: 9223372036854775808 is one too many for i64 and gives nullopt.
        if (*u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

std::optional<double> JsonValue::to_f64() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* b = std::get_if<JsonBigInteger>(&v_)) {
        // The parser only keeps big integers whose nearest double is finite.
        double d = 0;
        std::from_chars(b->text.data(), b->text.data() + b->text.size(), d);
        return d;
    }
    return std::nullopt;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const auto* members = std::get_if<Object>(&v_);
    if (!members) return nullptr;
    // Searching from the back makes the last of repeated keys win: {"a":1,"a":2} gives 2. The
    // pointer leads into this value and is good only while its members stay in place.
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

// Variants holding different alternatives are unequal, so integer 1 and float 1.0 differ.
bool JsonValue::operator==(const JsonValue& other) const { return v_ == other.v_; }

}  // namespace qm
