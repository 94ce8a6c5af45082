/*
 * Feeds texts to the full and the shallow JSON parser and checks what is refused, what is kept and
 * how failures are worded. `parsed` serves the texts that should succeed, and its value is
 * compared with one built by hand or read through accessors. The full parser keeps member order
 * and repeated keys; the shallow one keeps a chosen part but still checks the whole text. Both
 * accept options that limit the nesting depth.
 */
#include "common/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// A failed parse is reported with its error text, and a default value is returned so that the
// caller's own checks still have something to run on.
JsonValue parsed(std::string_view text) {
    auto r = parse_json(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text);
    return r.ok() ? *r : JsonValue();
}

TEST(JsonParse, RefusesWhatRfc8259Refuses) {
    // The raw byte cases include a surrogate written as UTF-8, an overlong zero and a sequence cut
    // short. The form feed and the 1 are separate literals because `\x0c1` would be taken as one
    // longer hex escape.
    const char* bad[] = {
        "",            " \t\r\n",        "[1,]",           "{\"a\":1,}",       "// c\n1",
        "/* c */ 1",   "NaN",            "Infinity",       "-Infinity",        "01",
        "1.",          ".5",             "+1",             "1e",               "0x10",
        "'a'",         "\"a\x01\"",      "\"a\tb\"",       "[1 2]",            "{\"a\" 1}",
        "{a:1}",       "1 2",            "{} x",           "\"\\ud800\"",      "\"\\udc00\"",
        "\"\\ud800x\"", "\"\\ud800\\u0041\"", "\"\xed\xa0\x80\"", "\"\xc0\x80\"", "\"\xff\"",
        "\"\xe2\x82\"", "\"\\x41\"",      "\x0c" "1",       "1e400",            "-1e400",
        "tru",         "nul",            "[",              "{\"a\":",         "\"abc",
        "\xef\xbb\xbf{}", "{\"\xff\":1}",   "True",           "null null",        "[1]]",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(parse_json(text).ok()) << "accepted: " << text;
    }
    // An integer token too large even for the f64 range.
    EXPECT_FALSE(parse_json(std::string(400, '9')).ok());
}

TEST(JsonParse, AcceptsStandardForms) {
    EXPECT_EQ(parsed(" \r\n\t[] \n"), JsonValue::array({}));
    EXPECT_EQ(parsed("\"\\u00e9\\ud83d\\ude00\\/\\b\"").as_string(), "\xc3\xa9\xf0\x9f\x98\x80/\b");
    EXPECT_EQ(parsed("\"\xe2\x82\xac\"").as_string(), "\xe2\x82\xac");
    EXPECT_EQ(parsed("\"a\\u0000b\"").as_string(), std::string("a\0b", 3));
    // A number too small for a double becomes zero and is accepted, unlike 1e400, which is
    // refused.
    EXPECT_EQ(parsed("1e-400").as_float(), 0.0);
}

TEST(JsonParse, KeepsMembersInDocumentOrderWithRepeats) {
    JsonValue v = parsed(R"({"b":1,"a":2,"b":"x","":null})");
    const auto& m = v.as_object();
    // Asserted before the indexing below, which would run past the end of a shorter list.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].key, "b");
    EXPECT_EQ(m[1].key, "a");
    EXPECT_EQ(m[2].key, "b");
    EXPECT_EQ(m[3].key, "");
    // find gives the later occurrence.
    EXPECT_EQ(*v.find("b"), JsonValue::string("x"));
    EXPECT_EQ(v.find("c"), nullptr);
    EXPECT_EQ(parsed("[1]").find("b"), nullptr);
}

TEST(JsonParse, TellsIntegerTokensFromFloats) {
    struct Case {
        const char* text;
        JsonValue::Kind kind;
        std::optional<std::uint64_t> u64;
        std::optional<std::int64_t> i64;
    };
    // A token without fraction or exponent is an Integer whatever its size; 80.0 and 1e2 are
    // Floats, and neither integer accessor gives a value for them. 9223372036854775808 is 2^63,
    // one too large for i64 but within u64. At 2^64 or -2^63 - 1 both accessors are empty, yet the
    // kind stays Integer.
    const Case cases[] = {
        {"0", JsonValue::Kind::Integer, 0, 0},
        {"-0", JsonValue::Kind::Integer, 0, 0},
        {"65535", JsonValue::Kind::Integer, 65535, 65535},
        {"-1", JsonValue::Kind::Integer, std::nullopt, -1},
        {"9223372036854775807", JsonValue::Kind::Integer, 9223372036854775807ull, 9223372036854775807ll},
        {"9223372036854775808", JsonValue::Kind::Integer, 9223372036854775808ull, std::nullopt},
        {"18446744073709551615", JsonValue::Kind::Integer, 18446744073709551615ull, std::nullopt},
        {"-9223372036854775808", JsonValue::Kind::Integer, std::nullopt, INT64_MIN},
        {"18446744073709551616", JsonValue::Kind::Integer, std::nullopt, std::nullopt},
        {"-9223372036854775809", JsonValue::Kind::Integer, std::nullopt, std::nullopt},
        {"80.0", JsonValue::Kind::Float, std::nullopt, std::nullopt},
        {"1e2", JsonValue::Kind::Float, std::nullopt, std::nullopt},
        {"-0.0", JsonValue::Kind::Float, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        JsonValue v = parsed(c.text);
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        EXPECT_EQ(v.to_u64(), c.u64) << c.text;
        EXPECT_EQ(v.to_i64(), c.i64) << c.text;
        EXPECT_TRUE(v.to_f64().has_value()) << c.text;
    }
    JsonValue big = parsed("18446744073709551616");
    // An integer beyond 64 bits keeps its written digits as text, and `to_f64` still gives a
    // double for it.
    ASSERT_NE(big.big_integer(), nullptr);
    EXPECT_EQ(big.big_integer()->text, "18446744073709551616");
    EXPECT_DOUBLE_EQ(*big.to_f64(), 18446744073709551616.0);
    // Correctly rounded: the nearest double to the written decimal.
    EXPECT_EQ(parsed("0.1").as_float(), 0.1);
    EXPECT_EQ(parsed("1712345678901.123").as_float(), 1712345678901.123);
}

TEST(JsonParse, NestedArraysAndObjectsKeepTheirOwnItems) {
    using V = JsonValue;
    // Inner containers close while outer ones are half read, and siblings follow them. An item
    // credited to the wrong level would make the comparison with `want` fail.
    auto v = parsed(R"([[1,[2,3],[]],{"a":[4],"b":{"c":[5,[6]],"d":7}},8,[]])");
    auto i = [](std::uint64_t n) { return V::unsigned_integer(n); };
    V want = V::array({
        V::array({i(1), V::array({i(2), i(3)}), V::array({})}),
        V::object({{"a", V::array({i(4)})},
                   {"b", V::object({{"c", V::array({i(5), V::array({i(6)})})}, {"d", i(7)}})}}),
        i(8),
        V::array({}),
    });
    EXPECT_EQ(v, want);
}

TEST(JsonParse, AFailureLeavesNothingBehindForTheNextParse) {
    // Both texts break off inside nested containers after some items were read. Items kept over
    // from them would turn up in the `[9]` parsed next.
    EXPECT_FALSE(parse_json("[1,2,[3,4,").ok());
    EXPECT_FALSE(parse_json("{\"a\":[1,2").ok());
    EXPECT_EQ(parsed("[9]"), JsonValue::array({JsonValue::unsigned_integer(9)}));
}

TEST(JsonParse, AMillionItemArrayArrivesWholeAndInOrder) {
    std::string text = "{\"data\":[";
    for (int n = 0; n < 1 << 20; ++n) {
        if (n) text += ',';
        text += std::to_string(n % 256);
    }
    text += "]}";
    // The second round parses the same text again, so anything left over from the large first
    // parse would show.
    for (int round = 0; round < 2; ++round) {
        auto v = parsed(text);
        const auto& items = v.find("data")->as_array();
        ASSERT_EQ(items.size(), std::size_t{1} << 20);
        // Equal capacity and size mean that the finished array holds no spare room.
        EXPECT_EQ(items.capacity(), items.size());
        // 4099 is 16 * 256 + 3, so the expected value moves on by 3 with each sample; a step of
        // 4096 would compare with 0 every time.
        for (std::size_t n = 0; n < items.size(); n += 4099) EXPECT_EQ(items[n].to_u64(), n % 256);
        EXPECT_EQ(items.back().to_u64(), ((1u << 20) - 1) % 256);
    }
}

TEST(JsonParse, DepthLimitCountsTheOutermostValue) {
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parse_json(nested(127)).ok());
    EXPECT_FALSE(parse_json(nested(128)).ok());
    // Also inside a member that no reader will look at.
    EXPECT_FALSE(parse_json("{\"ignored\":" + nested(127) + "}").ok());
    // The object itself takes one level: 1 + 126 gives the 127 that passes, and 1 + 127 above is
    // one too many.
    EXPECT_TRUE(parse_json("{\"ignored\":" + nested(126) + "}").ok());
    JsonParseOptions two{.max_depth = 2};
    EXPECT_TRUE(parse_json("[{}]", two).ok());
    EXPECT_FALSE(parse_json("[[[]]]", two).ok());
}

// A flat record's reader keeps only the outermost scalars it may use; what it
// would ignore is checked all the same but costs nothing.
TEST(JsonParse, ShallowKeepsOnlyWhatAFlatReaderUses) {
    JsonShallow shallow;
    shallow.keep_member = [](std::string_view key) { return key == "a" || key == "b"; };
    // An array keeps one element beyond this limit: the six-element case below leaves three,
    // enough for a reader to see that there are too many.
    shallow.max_elements = 2;
    struct Case {
        const char* text;
        const char* expected;  // parsed in full
    };
    // A container in a kept place shrinks to an empty one of its kind, `{"x":[1,2]}` to `{}` and
    // `[3]` to `[]`, so its type can still be told.
    const Case cases[] = {
        {R"({"a":1,"pad":[1,[2,{"x":"y"}]],"b":"s"})", R"({"a":1,"b":"s"})"},
        {R"({"a":{"x":[1,2]},"b":[3]})", R"({"a":{},"b":[]})"},
        // Repeats: two are enough to show one; ignored keys are dropped however often.
        {R"({"a":1,"a":2,"a":3,"c":1,"c":2})", R"({"a":1,"a":2})"},
        {R"({"c":{"a":1}})", R"({})"},
        {R"(["t",1,[1,2],{"a":1},4,5])", R"(["t",1,[]])"},
        {R"(["t",{"a":[1]}])", R"(["t",{}])"},
        {R"(["t"])", R"(["t"])"},
        {R"([])", R"([])"},
        {R"("text")", R"("text")"},
    };
    for (const Case& c : cases) {
        auto r = parse_json_shallow(c.text, shallow);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(*r, parsed(c.expected)) << c.text;
    }
    // What is left out still has to be well-formed JSON, within the depth limit.
    for (const char* bad : {R"({"a":1,"pad":[1,]})", R"({"pad":"\ud800","a":1})", R"(["t",1,2,3,{"x":1e400}])",
                            R"({"pad":[[[1]]]})"}) {
        // With a limit of 3 the last text fails on depth alone, as the object and three arrays
        // make four levels. The others stay within the limit and fail on a trailing comma, a lone
        // surrogate and a number out of range.
        EXPECT_FALSE(parse_json_shallow(bad, shallow, JsonParseOptions{3}).ok()) << bad;
    }
}

TEST(JsonParse, FailureSaysWhere) {
    auto r = parse_json("{\"a\":\n  tru}");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find(" at line 2 column "), std::string::npos) << r.error().text;
    auto extra = parse_json("{} x");
    ASSERT_FALSE(extra.ok());
    EXPECT_EQ(extra.error().text, "trailing characters at line 1 column 3");
    auto range = parse_json("[1e999]");
    ASSERT_FALSE(range.ok());
    // rfind with start position 0 can match at the very beginning only, so this tests for a
    // prefix.
    EXPECT_EQ(range.error().text.rfind("number out of range", 0), 0u) << range.error().text;
}

}  // namespace
}  // namespace qm
