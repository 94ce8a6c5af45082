/*
 * Runs the typed JSON readers on small texts and compares the value read or the exact wording of
 * the refusal. `outcome` parses a text, applies one reader and reduces the result to "ok" or the
 * error, and `check` walks a table of such pairs. `list_of` and `optional_of` wrap another reader
 * and pass on its errors. The last test calls `describe_found` directly, to pin how a found value
 * is quoted.
 */
#include "common/json_read.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "common/json_parse.hpp"

namespace qm {
namespace {

// Unparsable text is reported as a test failure, and the reader under test then gets a default
// value.
JsonValue J(std::string_view text) {
    auto r = parse_json(text);
    if (!r) ADD_FAILURE() << "does not parse: " << text;
    return r ? *r : JsonValue();
}

// The reader's text for `json`, or "ok" when it is accepted.
template <class R>
std::string outcome(R reader, std::string_view json) {
    // The parsed value is gone once this statement ends, so the error text taken from `r` must not
    // point into it.
    auto r = reader(J(json));
    return r ? "ok" : r.error().text;
}

struct Case {
    const char* json;
    const char* text;  // "ok" when accepted
};

// std::function hides the reader's type, so one table walker serves readers with different
// results. A mismatch does not stop the table; `name` and the JSON tell which row it was.
void check(const char* name, const std::function<std::string(std::string_view)>& run,
           std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.json), c.text) << name << " " << c.json;
}

TEST(JsonRead, IntegerReaders) {
    // A number with a fraction or exponent is refused by type even when it is whole, as 80.0 and
    // 1e2 show, and the latter is quoted as `100.0`. An integer token outside the range is refused
    // by value, and one beyond 64 bits is still quoted with all its digits.
    check("u16", [](auto j) { return outcome(read_u16, j); },
          {{"0", "ok"},
           {"65535", "ok"},
           {"65536", "invalid value: integer `65536`, expected u16"},
           {"-1", "invalid value: integer `-1`, expected u16"},
           {"2.5", "invalid type: floating point `2.5`, expected u16"},
           {"80.0", "invalid type: floating point `80.0`, expected u16"},
           {"1e2", "invalid type: floating point `100.0`, expected u16"},
           {"\"1\"", "invalid type: string \"1\", expected u16"},
           {"null", "invalid type: null, expected u16"},
           {"true", "invalid type: boolean `true`, expected u16"},
           {"[1]", "invalid type: sequence, expected u16"},
           {"{}", "invalid type: map, expected u16"},
           {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u16"}});
    check("u8", [](auto j) { return outcome(read_u8, j); },
          {{"255", "ok"}, {"256", "invalid value: integer `256`, expected u8"}});
    check("u32", [](auto j) { return outcome(read_u32, j); },
          {{"4294967295", "ok"}, {"4294967296", "invalid value: integer `4294967296`, expected u32"}});
    check("u64", [](auto j) { return outcome(read_u64, j); },
          {{"18446744073709551615", "ok"},
           {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u64"},
           {"-5", "invalid value: integer `-5`, expected u64"},
           {"1.5", "invalid type: floating point `1.5`, expected u64"}});
    // The first two rows are the ends of i64, -2^63 and 2^63 - 1; the next two lie one step
    // outside them.
    check("i64", [](auto j) { return outcome(read_i64, j); },
          {{"-9223372036854775808", "ok"},
           {"9223372036854775807", "ok"},
           {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
           {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected i64"},
           {"-1.0", "invalid type: floating point `-1.0`, expected i64"}});
    EXPECT_EQ(*read_u16(J("65535")), 65535);
    EXPECT_EQ(*read_i64(J("-7")), -7);
    // `-0` is an integer token equal to zero, so an unsigned reader accepts it despite the minus
    // sign.
    EXPECT_EQ(*read_u64(J("-0")), 0u);
}

TEST(JsonRead, TextBoolAndFloat) {
    check("text", [](auto j) { return outcome(read_text, j); },
          {{"\"\"", "ok"},
           {"null", "invalid type: null, expected a string"},
           {"5", "invalid type: integer `5`, expected a string"},
           {"[\"a\"]", "invalid type: sequence, expected a string"}});
    // Nothing is converted to a boolean: 1, 0 and the string "true" are refused by type.
    check("bool", [](auto j) { return outcome(read_bool, j); },
          {{"false", "ok"},
           {"\"true\"", "invalid type: string \"true\", expected a boolean"},
           {"1", "invalid type: integer `1`, expected a boolean"},
           {"0", "invalid type: integer `0`, expected a boolean"},
           {"null", "invalid type: null, expected a boolean"}});
    // This reader takes integer tokens as well, even 2^64, which the 64-bit integer readers
    // refuse.
    check("f64", [](auto j) { return outcome(read_f64, j); },
          {{"1712345678901", "ok"},
           {"-2.5e-3", "ok"},
           {"18446744073709551616", "ok"},
           {"\"1\"", "invalid type: string \"1\", expected f64"},
           {"null", "invalid type: null, expected f64"}});
    // The number lies below 2^53, so a double holds it exactly and plain equality is enough.
    EXPECT_EQ(*read_f64(J("1712345678901")), 1712345678901.0);
    EXPECT_EQ(*read_text(J("\"\"")), "");
}

TEST(JsonRead, Sequences) {
    // An error inside a list is the element's own: `[256]` speaks of u8 and gives no position. A
    // value that is not a list is refused as not being a sequence.
    check("bytes", [](auto j) { return outcome(read_bytes, j); },
          {{"[]", "ok"},
           {"[0,255]", "ok"},
           {"[256]", "invalid value: integer `256`, expected u8"},
           {"[1,-1]", "invalid value: integer `-1`, expected u8"},
           {"[1.0]", "invalid type: floating point `1.0`, expected u8"},
           {"[null]", "invalid type: null, expected u8"},
           {"\"x\"", "invalid type: string \"x\", expected a sequence"},
           {"{}", "invalid type: map, expected a sequence"}});
    EXPECT_EQ(*read_bytes(J("[0,104,255]")), (std::vector<std::uint8_t>{0, 104, 255}));
    EXPECT_TRUE(read_bytes(J("[]"))->empty());
    check("text list", [](auto j) { return outcome(read_text_list, j); },
          {{"[]", "ok"},
           {"[\"a\",\"\"]", "ok"},
           {"[\"a\",1]", "invalid type: integer `1`, expected a string"},
           {"\"a\"", "invalid type: string \"a\", expected a sequence"}});
    EXPECT_EQ(*read_text_list(J("[\"b\",\"a\"]")), (std::vector<std::string>{"b", "a"}));
    auto u16s = list_of(read_u16);
    EXPECT_EQ(*u16s(J("[1,2]")), (std::vector<std::uint16_t>{1, 2}));
    // One bad element fails the whole list, so the valid 1 before 70000 is not handed back as a
    // partial result.
    EXPECT_EQ(u16s(J("[1,70000]")).error().text, "invalid value: integer `70000`, expected u16");
}

TEST(JsonRead, OptionalAndVariant) {
    // Two layers are at work: the result tells whether reading succeeded, the optional inside it
    // whether a value was given. Null is therefore a success holding nullopt, while 5 is an error.
    auto opt = optional_of(read_text);
    EXPECT_EQ(*opt(J("null")), std::nullopt);
    EXPECT_EQ(*opt(J("\"a\"")), std::optional<std::string>("a"));
    EXPECT_EQ(opt(J("5")).error().text, "invalid type: integer `5`, expected a string");

    // The value returned is the position in the list, so `loopback` gives 1. Names must match
    // exactly; a different case or a leading space is refused.
    auto bind = [](const JsonValue& v) { return read_variant(v, {"lan", "loopback"}); };
    EXPECT_EQ(*bind(J("\"loopback\"")), 1u);
    check("variant", [&](auto j) { return outcome(bind, j); },
          {{"\"LAN\"", "unknown variant `LAN`, expected `lan` or `loopback`"},
           {"\" lan\"", "unknown variant ` lan`, expected `lan` or `loopback`"},
           {"5", "invalid type: integer `5`, expected `lan` or `loopback`"}});
    // Two choices are joined with `or`, while three switch to the `one of` form, so the wording
    // needs a case for each.
    EXPECT_EQ(read_variant(J("\"d\""), {"a", "b", "c"}).error().text,
              "unknown variant `d`, expected one of `a`, `b`, `c`");
}

TEST(JsonRead, FoundValuesAreQuotedReadably) {
    struct Q {
        JsonValue v;
        const char* text;
    };
    const Q cases[] = {
        {JsonValue::string("a\"b\\c"), R"(string "a\"b\\c")"},
        {JsonValue::string("l1\nl2\t\r"), R"(string "l1\nl2\t\r")"},
        {JsonValue::string(std::string("\0\x1b\x7f", 3)), R"(string "\0\u{1b}\u{7f}")"},
        {JsonValue::string("\xc3\xa9\xe2\x80\xae"), "string \"\xc3\xa9\\u{202e}\""},
        {JsonValue::string("\xff"), R"(string "\u{fffd}")"},
        {JsonValue::floating(-0.0), "floating point `-0.0`"},
        {JsonValue::floating(1e16), "floating point `1e16`"},
        {JsonValue::floating(1.5e-7), "floating point `1.5e-7`"},
        {JsonValue::integer(-3), "integer `-3`"},
        {JsonValue::boolean(false), "boolean `false`"},
    };
    for (const Q& c : cases) EXPECT_EQ(describe_found(c.v), c.text);
}

}  // namespace
}  // namespace qm
