#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm {

struct JsonMember;

// An integer token too large for 64 bits (beyond u64 upwards, beyond i64
// downwards). It is kept as written so that a reader can name it and an f64
// reader can still convert it.
struct JsonBigInteger {
    std::string text;
    bool operator==(const JsonBigInteger&) const = default;
};

// A byte array that came beside a JSON text rather than in it (the page posts
// bulk bytes as a binary buffer). The parser never makes one; where a JSON text
// would have held it, it stands for the array of those byte values.
struct JsonBytes {
    std::vector<std::uint8_t> data;
    bool operator==(const JsonBytes&) const = default;
};

// One parsed JSON value, exactly as the document held it: object members in
// document order with repeated keys kept, and integer tokens (no fraction, no
// exponent) told apart from floating-point ones. The readers decide what a
// repeated key or a number kind means; the value layer drops nothing.
class JsonValue {
public:
    enum class Kind { Null, Bool, Integer, Float, String, Array, Object, Bytes };
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;

    JsonValue() = default;  // null
    // The factories are defined below JsonMember: clang instantiates the
    // (constexpr) destructor of the storage where they stand, and that needs
    // JsonMember complete.
    static JsonValue boolean(bool b);
    // An integer token of any sign that fits 64 bits; "-0" is the integer 0.
    static JsonValue integer(std::int64_t n);
    static JsonValue unsigned_integer(std::uint64_t n);
    static JsonValue big_integer(std::string text);
    static JsonValue floating(double d);
    static JsonValue string(std::string s);
    static JsonValue array(Array a);
    static JsonValue object(Object o);
    static JsonValue bytes(std::vector<std::uint8_t> b);

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_array() const { return kind() == Kind::Array; }

    // Accessors of the held kind; calling one on another kind is a programming
    // fault (std::bad_variant_access).
    bool as_bool() const { return std::get<bool>(v_); }
    double as_float() const { return std::get<double>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    const std::vector<std::uint8_t>& as_bytes() const { return std::get<JsonBytes>(v_).data; }
    Array& as_array() { return std::get<Array>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // An integer token's value when it is non-negative and fits u64 / when it
    // fits i64; nothing for other kinds (floats included, even 80.0).
    std::optional<std::uint64_t> to_u64() const;
    std::optional<std::int64_t> to_i64() const;
    // An integer token too large for 64 bits, as written.
    const JsonBigInteger* big_integer() const { return std::get_if<JsonBigInteger>(&v_); }
    // Any number as the nearest f64 (integers converted); nothing for non-numbers.
    std::optional<double> to_f64() const;

    // The value of the last member named `key` (the later occurrence of a
    // repeated key), or nullptr when the value is no object or has no such member.
    const JsonValue* find(std::string_view key) const;

    bool operator==(const JsonValue&) const;

private:
    // std::uint64_t holds non-negative integers, std::int64_t negative ones only.
    using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, JsonBigInteger, double,
                                 std::string, Array, Object, JsonBytes>;
    template <class T, class... A>
    explicit JsonValue(std::in_place_type_t<T> t, A&&... a) : v_(t, std::forward<A>(a)...) {}
    Storage v_;
};

struct JsonMember {
    std::string key;
    JsonValue value;
    bool operator==(const JsonMember&) const = default;
};

inline JsonValue JsonValue::boolean(bool b) { return JsonValue(std::in_place_type<bool>, b); }
inline JsonValue JsonValue::unsigned_integer(std::uint64_t n) {
    return JsonValue(std::in_place_type<std::uint64_t>, n);
}
inline JsonValue JsonValue::big_integer(std::string text) {
    return JsonValue(std::in_place_type<JsonBigInteger>, JsonBigInteger{std::move(text)});
}
inline JsonValue JsonValue::floating(double d) { return JsonValue(std::in_place_type<double>, d); }
inline JsonValue JsonValue::string(std::string s) { return JsonValue(std::in_place_type<std::string>, std::move(s)); }
inline JsonValue JsonValue::array(Array a) { return JsonValue(std::in_place_type<Array>, std::move(a)); }
inline JsonValue JsonValue::object(Object o) { return JsonValue(std::in_place_type<Object>, std::move(o)); }
inline JsonValue JsonValue::bytes(std::vector<std::uint8_t> b) {
    return JsonValue(std::in_place_type<JsonBytes>, JsonBytes{std::move(b)});
}

}  // namespace qm
