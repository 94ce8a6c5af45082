/*
 * Pins down how JSON becomes SpawnOpts: the two accepted shapes, an object with named keys or an
 * array in fixed order, and the exact text of each rejection. Inputs go through read(), which
 * parses the JSON first and then hands the value to the reader under test; outcome() reduces that
 * result to "ok" or the error text so that cases can sit in a table. The tests together separate
 * three situations that are easy to mix up: a key that is absent or null, a key present with an
 * empty value, and a key of the wrong type.
 */
#include "terminal/spawn_opts.hpp"

#include <gtest/gtest.h>

#include "common/json_parse.hpp"

namespace qm::terminal {
namespace {

ReadResult<SpawnOpts> read(std::string_view json) {
    auto v = parse_json(json);
    // Malformed JSON is a mistake in the test itself, so it throws instead of passing for a
    // rejection by the reader.
    if (!v) throw std::runtime_error("bad test JSON: " + v.error().text);
    return read_spawn_opts(*v);
}

std::string outcome(std::string_view json) {
    auto r = read(json);
    return r ? "ok" : r.error().text;
}

// Null counts as absent for the record's own keys. The third input also shows that unknown keys
// are ignored whatever their type, and that names are case-sensitive: "Cols" with a string would
// be rejected if it were taken for "cols".
TEST(SpawnOptsReader, EmptyObjectAndNineNullsLeaveEveryKeyAbsent) {
    for (const char* json : {"{}", "[null,null,null,null,null,null,null,null,null]",
                             R"({"cwd":null,"shell":null,"aliases":null,"promptInfo":null,"Cols":"x","other":[1]})"}) {
        auto r = read(json);
        // ASSERT leaves the test on failure, so the result is not dereferenced below when it holds
        // an error.
        ASSERT_TRUE(r) << json << ": " << r.error().text;
        EXPECT_EQ(*r, SpawnOpts{}) << json;
    }
}

// Both forms must give the same record, so one expected value serves them all. The nested lists
// mix the forms as well: an alias may be an object or a name and command pair, and the keys of the
// object may come in either order.
TEST(SpawnOptsReader, ReadsEveryKeyInBothForms) {
    auto obj = read(R"({"cols":120,"rows":0,"cwd":" /srv ","shell":"zsh","prompt":"","promptStyle":" Plain ",
        "aliases":[{"name":"ll","command":"ls -la"},["g","git"]],
        "promptInfo":{"user":false,"host":true,"dir":true,"branch":false,"time":true,"exitStatus":true,"dirSegments":3},
        "banner":"hi","commandKey":"0123456789abcdef-_XYZ"})");
    ASSERT_TRUE(obj) << obj.error().text;
    SpawnOpts want;
    want.cols = 120;
    want.rows = 0;
    want.cwd = " /srv ";
    want.shell = "zsh";
    // Present but empty, which differs from absent: the empty text must survive reading.
    want.prompt = "";
    want.prompt_style = " Plain ";
    want.aliases = std::vector<AliasOpt>{{"ll", "ls -la"}, {"g", "git"}};
    want.prompt_info = PromptInfoOpt{false, true, true, false, true, true, 3};
    want.banner = "hi";
    want.command_key = "0123456789abcdef-_XYZ";
    EXPECT_EQ(*obj, want);

    auto arr = read(R"([120,0," /srv ","zsh",""," Plain ",[["ll","ls -la"],{"command":"git","name":"g"}],
        [false,true,true,false,true,true,3],"hi","0123456789abcdef-_XYZ"])");
    ASSERT_TRUE(arr) << arr.error().text;
    EXPECT_EQ(*arr, want);

    // The key may be left off the end of the array form.
    auto nine = read(R"([120,0," /srv ","zsh",""," Plain ",[["ll","ls -la"],{"command":"git","name":"g"}],
        [false,true,true,false,true,true,3],"hi"])");
    ASSERT_TRUE(nine) << nine.error().text;
    // Only the key goes back to absent; the other nine values must still match.
    want.command_key.reset();
    EXPECT_EQ(*nine, want);
}

// The earlier value is not even checked for its type: "bad" would fail as a u16, yet the later 7
// is accepted. The same holds inside promptInfo, where the number given first for "user" does no
// harm.
TEST(SpawnOptsReader, LastOccurrenceOfARepeatedKeyWins) {
    auto r = read(R"({"cols":1,"cols":2})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cols, 2);
    r = read(R"({"cols":"bad","cols":7})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cols, 7);
    EXPECT_EQ(outcome(R"({"promptInfo":{"user":1,"user":true,"host":true,"dir":true,"branch":true,"time":true,"exitStatus":true}})"),
              "ok");
}

// The segment count is the one optional part of promptInfo: six array elements, or an object
// without "dirSegments", leave it at 0. The six flags are required in both forms.
TEST(SpawnOptsReader, PromptInfoArrayLengthsAndDefaults) {
    auto six = read(R"({"promptInfo":[true,true,true,true,false,false]})");
    ASSERT_TRUE(six);
    EXPECT_EQ(six->prompt_info->dir_segments, 0);
    auto seven = read(R"({"promptInfo":[true,true,true,true,false,false,3]})");
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->prompt_info->dir_segments, 3);
    auto no_segments = read(R"({"promptInfo":{"user":true,"host":true,"dir":true,"branch":true,"time":true,"exitStatus":true}})");
    ASSERT_TRUE(no_segments);
    EXPECT_EQ(no_segments->prompt_info->dir_segments, 0);
    EXPECT_EQ(*no_segments->prompt_info, (PromptInfoOpt{true, true, true, true, true, true, 0}));
}

// Shared by the rows that break the key's rule in different ways: one key is a character short at
// 15, while the others are long enough but hold a semicolon, a control character or a space.
const char* const kBadKey = "invalid value: a command key is 16 to 128 letters, digits, \"-\" or \"_\"";

// The texts are compared whole, so a change of wording in the reader fails here. A wrong kind of
// value reads "invalid type", a right kind out of range "invalid value": 65535 fits a u16 and
// 65536 does not, while 80.0 is refused for being floating point although it equals 80. Short
// arrays name the full length even where the last element may be left off, so five promptInfo
// elements report 7 and eight nulls report 10. In the last row both keys are wrong, and the 2 of
// "banner" is reported because it sorts before "shell".
TEST(SpawnOptsReader, RejectionTexts) {
    struct Case {
        const char* json;
        const char* text;
    } cases[] = {
        // The record itself.
        {"null", "invalid type: null, expected struct SpawnOpts"},
        {R"("opts")", "invalid type: string \"opts\", expected struct SpawnOpts"},
        {"80", "invalid type: integer `80`, expected struct SpawnOpts"},
        {"true", "invalid type: boolean `true`, expected struct SpawnOpts"},
        // Integers.
        {R"({"cols":65535})", "ok"},
        {R"({"cols":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"rows":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"cols":80.0})", "invalid type: floating point `80.0`, expected u16"},
        {R"({"cols":8e1})", "invalid type: floating point `80.0`, expected u16"},
        {R"({"cols":"80"})", "invalid type: string \"80\", expected u16"},
        // Strings and lists.
        {R"({"cwd":5})", "invalid type: integer `5`, expected a string"},
        {R"({"shell":false})", "invalid type: boolean `false`, expected a string"},
        {R"({"banner":[]})", "invalid type: sequence, expected a string"},
        // The command key ends up in the shell's environment and heads the command text.
        {R"({"commandKey":"0123456789abcdef"})", "ok"},
        {R"({"commandKey":"0123456789abcde"})", kBadKey},
        {R"({"commandKey":"0123456789abcdef;new"})", kBadKey},
        {R"({"commandKey":"0123456789abcdef\u0007"})", kBadKey},
        {R"({"commandKey":"0123456789 abcdef"})", kBadKey},
        {R"({"commandKey":7})", "invalid type: integer `7`, expected a string"},
        {R"({"prompt":{}})", "invalid type: map, expected a string"},
        {R"({"aliases":{"name":"a","command":"b"}})", "invalid type: map, expected a sequence"},
        {R"({"aliases":["ll"]})", "invalid type: string \"ll\", expected struct AliasOpt"},
        {R"({"aliases":[{"name":"a"}]})", "missing field `command`"},
        {R"({"aliases":[{}]})", "missing field `name`"},
        {R"({"aliases":[["a"]]})", "invalid length 1, expected struct AliasOpt with 2 elements"},
        {R"({"aliases":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"aliases":[{"name":null,"command":"b"}]})", "invalid type: null, expected a string"},
        // PromptInfoOpt: null never means absent inside it.
        {R"({"promptInfo":"all"})", "invalid type: string \"all\", expected struct PromptInfoOpt"},
        {R"({"promptInfo":{}})", "missing field `user`"},
        {R"({"promptInfo":{"user":true,"host":true,"dir":true,"branch":true,"time":true}})", "missing field `exitStatus`"},
        {R"({"promptInfo":{"user":null,"host":true,"dir":true,"branch":true,"time":true,"exitStatus":true}})",
         "invalid type: null, expected a boolean"},
        {R"({"promptInfo":{"user":1,"host":true,"dir":true,"branch":true,"time":true,"exitStatus":true}})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"promptInfo":{"user":true,"host":true,"dir":true,"branch":true,"time":true,"exitStatus":true,"dirSegments":null}})",
         "invalid type: null, expected u8"},
        {R"({"promptInfo":[true,true,true,true,true,true,255]})", "ok"},
        {R"({"promptInfo":[true,true,true,true,true,true,256]})", "invalid value: integer `256`, expected u8"},
        {R"({"promptInfo":[true,true,true,true,true]})", "invalid length 5, expected struct PromptInfoOpt with 7 elements"},
        {R"({"promptInfo":[true,true,true,true,true,true,0,0]})", "invalid length 8, expected fewer elements in array"},
        // Array form of SpawnOpts.
        {"[null,null,null,null,null,null,null,null]", "invalid length 8, expected struct SpawnOpts with 10 elements"},
        {"[null,null,null,null,null,null,null,null,null,null]", "ok"},
        {"[null,null,null,null,null,null,null,null,null,null,null]", "invalid length 11, expected fewer elements in array"},
        {R"([1.5,null,null,null,null,null,null,null,null])", "invalid type: floating point `1.5`, expected u16"},
        // Keys are walked in ascending byte order: the smallest bad key is named.
        {R"({"shell":1,"banner":2})", "invalid type: integer `2`, expected a string"},
    };
    // The JSON is printed on failure because several rows expect the same text, which alone would
    // not tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.json), c.text) << c.json;
}

}  // namespace
}  // namespace qm::terminal
