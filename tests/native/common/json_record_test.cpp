/*
 * Feeds JSON text through RecordReader into small structs and compares either the filled fields or
 * the exact error text. A reader is built by chaining one call per field, each naming a key, a
 * target and a function that converts the value, and a final read does the work. The order of
 * those calls matters twice: it gives each field its position in the array form, and it decides
 * which missing field is named first. Two groups of records cover the two duplicate-key modes,
 * which also differ in the order in which keys are visited. The error texts are compared in full,
 * so a change of wording in the reader shows up here.
 */
#include "common/json_record.hpp"

#include <gtest/gtest.h>

#include "common/json_parse.hpp"

namespace qm {
namespace {

// Bad test input is reported with ADD_FAILURE, which does not stop the test, and a default
// JsonValue stands in for it so that the caller still has something to read.
JsonValue J(std::string_view text) {
    auto r = parse_json(text);
    if (!r) ADD_FAILURE() << "does not parse: " << text;
    return r ? *r : JsonValue();
}

// Records shaped like the spawn options: last occurrence wins, every key of
// the outer record optional, a nested record with a defaulted trailing field.
struct Alias {
    std::string name, command;
};
// The reader fills the fields of the local record, and read gets that record as well so it can
// hand it back on success. Either form works: {"name":"l","command":"ls -l"} and ["l","ls -l"]
// give the same Alias, because name is registered first.
ReadResult<Alias> read_alias(const JsonValue& v) {
    Alias a;
    return RecordReader("AliasOpt", DuplicateKeys::LastWins)
        .required("name", a.name, read_text)
        .required("command", a.command, read_text)
        .read(v, a);
}

struct PromptInfo {
    bool user = false, host = false, dir = false, branch = false, time = false, exit_status = false;
    // Stays 0 when the input has no dirSegments, so this initialiser is the default that the
    // record ends up with.
    std::uint8_t dir_segments = 0;
};
// Without trailing(), the array form would need all seven elements. With it six are enough, while
// five or eight still fail. A defaulted field may be absent but not null: "dirSegments":null is an
// error, whereas null for an optional field simply leaves it empty.
ReadResult<PromptInfo> read_prompt_info(const JsonValue& v) {
    PromptInfo p;
    return RecordReader("PromptInfoOpt", DuplicateKeys::LastWins)
        .required("user", p.user, read_bool)
        .required("host", p.host, read_bool)
        .required("dir", p.dir, read_bool)
        .required("branch", p.branch, read_bool)
        .required("time", p.time, read_bool)
        .required("exitStatus", p.exit_status, read_bool)
        .defaulted("dirSegments", p.dir_segments, read_u8)
        .trailing()
        .read(v, p);
}

struct Spawn {
    // An absent key and an explicit null both end as nullopt, so a caller cannot tell them apart
    // afterwards.
    std::optional<std::uint16_t> cols, rows;
    std::optional<std::string> cwd, shell, prompt, prompt_style;
    std::optional<std::vector<Alias>> aliases;
    std::optional<PromptInfo> prompt_info;
    std::optional<std::string> banner;
};
// Nothing here is required, so {} is a valid record, yet the array form needs exactly nine
// elements because trailing() is not called. Moving a line in this chain changes which array
// element feeds which field. Readers nest: list_of applies read_alias to each element, and an
// error from inside comes out with its text unchanged.
ReadResult<Spawn> read_spawn(const JsonValue& v) {
    Spawn s;
    return RecordReader("SpawnOpts", DuplicateKeys::LastWins)
        .optional("cols", s.cols, read_u16)
        .optional("rows", s.rows, read_u16)
        .optional("cwd", s.cwd, read_text)
        .optional("shell", s.shell, read_text)
        .optional("prompt", s.prompt, read_text)
        .optional("promptStyle", s.prompt_style, read_text)
        .optional("aliases", s.aliases, list_of(read_alias))
        .optional("promptInfo", s.prompt_info, read_prompt_info)
        .optional("banner", s.banner, read_text)
        .read(v, s);
}

// Records shaped like the remote ones: a repeated field is an error.
struct Config {
    // Holds a position in the list of variant names given to read_variant, not the name: "lan"
    // gives 0 and "loopback" gives 1. Reordering that list changes the stored numbers.
    std::size_t bind = 0;
    std::uint16_t port = 0;
    bool allow_resize = false;
};
// The lambda adapts read_variant, which needs the list of names as well as the value, to the
// one-argument shape that the other field functions have. Variant names are matched with case, so
// "LAN" is refused.
ReadResult<Config> read_config(const JsonValue& v) {
    Config c;
    return RecordReader("RemoteConfig", DuplicateKeys::Reject)
        .required("bind", c.bind, [](const JsonValue& b) { return read_variant(b, {"lan", "loopback"}); })
        .required("port", c.port, read_u16)
        .required("allowResize", c.allow_resize, read_bool)
        .read(v, c);
}

struct Pane {
    std::string id;
    std::optional<std::string> title;
    std::uint16_t cols = 0;
};
// The optional field sits between two required ones on purpose: in the array form its slot must
// still be filled, with null if there is no title.
ReadResult<Pane> read_pane(const JsonValue& v) {
    Pane p;
    return RecordReader("PublishedPane", DuplicateKeys::Reject)
        .required("id", p.id, read_text)
        .optional("title", p.title, read_text)
        .required("cols", p.cols, read_u16)
        .read(v, p);
}

// Folds success and failure into one string so that a table row can hold either. The record itself
// is dropped, so tests that care about values call the reader directly.
template <class R>
std::string outcome(R reader, std::string_view json) {
    auto r = reader(J(json));
    return r ? "ok" : r.error().text;
}

TEST(RecordReader, SpawnShapedRecords) {
    struct Case {
        const char* json;
        const char* text;
    };
    // The rows go from the outer record to the nested ones. For numbers, both the range and the
    // kind count: 65535 fits u16, 65536 and -1 are invalid values, but 80.0 is an invalid type
    // although it is a whole number. Unknown keys such as "Cols" are skipped whatever they hold,
    // since names are compared with case. A length error names the expected count when elements
    // are missing, and asks for fewer when there are too many.
    const Case cases[] = {
        {"{}", "ok"},
        {"[null,null,null,null,null,null,null,null,null]", "ok"},
        {"null", "invalid type: null, expected struct SpawnOpts"},
        {"\"x\"", "invalid type: string \"x\", expected struct SpawnOpts"},
        {"7", "invalid type: integer `7`, expected struct SpawnOpts"},
        {R"({"cols":0,"rows":65535})", "ok"},
        {R"({"cols":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"cols":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"cols":80.0})", "invalid type: floating point `80.0`, expected u16"},
        {R"({"Cols":"anything","extra":{"deep":[1,2]}})", "ok"},
        {R"({"promptInfo":{"user":true,"host":true,"dir":true,"branch":true,"time":true}})",
         "missing field `exitStatus`"},
        {R"({"promptInfo":{}})", "missing field `user`"},
        {R"({"promptInfo":{"user":null}})", "invalid type: null, expected a boolean"},
        {R"({"promptInfo":{"user":true,"host":true,"dir":true,"branch":true,"time":true,"exitStatus":true,"dirSegments":null}})",
         "invalid type: null, expected u8"},
        {R"({"promptInfo":[true,true,true,true,true,true,255]})", "ok"},
        {R"({"promptInfo":[true,true,true,true,true,true,256]})", "invalid value: integer `256`, expected u8"},
        {R"({"promptInfo":[true,true,true,true,true,true,0,0]})",
         "invalid length 8, expected fewer elements in array"},
        {R"({"promptInfo":[true,true,true,true,true]})",
         "invalid length 5, expected struct PromptInfoOpt with 7 elements"},
        {R"({"promptInfo":"x"})", "invalid type: string \"x\", expected struct PromptInfoOpt"},
        {R"({"aliases":{"name":"a","command":"b"}})", "invalid type: map, expected a sequence"},
        {R"({"aliases":[{"name":"a"}]})", "missing field `command`"},
        {R"({"aliases":[{}]})", "missing field `name`"},
        {R"({"aliases":[5]})", "invalid type: integer `5`, expected struct AliasOpt"},
        {R"({"aliases":[["a"]]})", "invalid length 1, expected struct AliasOpt with 2 elements"},
        {"[80,24,null,null,null,null,null,null]", "invalid length 8, expected struct SpawnOpts with 9 elements"},
        {"[null,null,null,null,null,null,null,null,null,null]", "invalid length 10, expected fewer elements in array"},
        // An element error comes before the length is judged.
        {"[\"x\",null,null,null,null,null,null,null,null,null]", "invalid type: string \"x\", expected u16"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(read_spawn, c.json), c.text) << c.json;
}

TEST(RecordReader, SpawnShapedValues) {
    // Mixes both forms in one document: the first alias is an object, the second an array, and
    // promptInfo is an array of six, one short of its field count.
    auto s = read_spawn(J(R"({"cwd":null,"cols":3,"aliases":[{"name":"g","command":"git"},["l","ls -l"]],
                              "promptInfo":[true,false,true,false,true,false],"banner":""})"));
    ASSERT_TRUE(s.ok()) << s.error().text;
    EXPECT_EQ(s->cols, 3);
    EXPECT_EQ(s->rows, std::nullopt);
    EXPECT_EQ(s->cwd, std::nullopt);
    ASSERT_TRUE(s->aliases);
    ASSERT_EQ(s->aliases->size(), 2u);
    EXPECT_EQ((*s->aliases)[0].command, "git");
    EXPECT_EQ((*s->aliases)[1].name, "l");
    EXPECT_EQ((*s->aliases)[1].command, "ls -l");
    ASSERT_TRUE(s->prompt_info);
    EXPECT_TRUE(s->prompt_info->user);
    EXPECT_FALSE(s->prompt_info->host);
    // The six elements end at exitStatus, so this is the default and not a value that was read.
    EXPECT_EQ(s->prompt_info->dir_segments, 0);
    // An empty string is a present value. Comparing nullopt with "" would be false, so this also
    // proves that the field was set.
    EXPECT_EQ(s->banner, "");
    EXPECT_EQ(read_prompt_info(J("[true,true,true,true,true,true,3]"))->dir_segments, 3);
}

TEST(RecordReader, LastWinsWalksKeysInAscendingByteOrder) {
    // Both values are bad: the smaller key is named, whatever the document order.
    EXPECT_EQ(outcome(read_spawn, R"({"rows":"r","cols":"c"})"), "invalid type: string \"c\", expected u16");
    // Three values are bad here, and "banner" sorts before "promptInfo" and "shell", so its 2 is
    // the one reported although it comes last in the text.
    EXPECT_EQ(outcome(read_spawn, R"({"shell":1,"promptInfo":{},"banner":2})"),
              "invalid type: integer `2`, expected a string");
    // Upper case sorts before lower case ("B" < "a"), byte by byte.
    EXPECT_EQ(outcome(read_prompt_info, R"({"user":1,"exitStatus":2,"branch":3})"),
              "invalid type: integer `3`, expected a boolean");
    // The last occurrence counts; an earlier bad one is never looked at.
    auto s = read_spawn(J(R"({"cols":"bad","cols":7})"));
    ASSERT_TRUE(s.ok()) << s.error().text;
    EXPECT_EQ(s->cols, 7);
    // The mirror case: a good first value does not rescue a bad last one.
    EXPECT_EQ(outcome(read_spawn, R"({"cols":7,"cols":"bad"})"), "invalid type: string \"bad\", expected u16");
    // Missing fields are judged after every present value.
    EXPECT_EQ(outcome(read_alias, R"({"command":5})"), "invalid type: integer `5`, expected a string");
}

TEST(RecordReader, RejectModeRefusesRepeatedFields) {
    struct Case {
        const char* json;
        const char* text;
    };
    // A repeat is noticed while the keys are being walked, so the row with "bind" twice reports
    // the duplicate and not the missing port. Only registered fields are guarded: "x" may occur
    // twice because it is skipped as unknown. The array form has no keys, so there only lengths
    // and element values can fail.
    const Case cases[] = {
        {R"({"bind":"loopback","port":0,"allowResize":false,"extra":1})", "ok"},
        {R"(["loopback",9000,true])", "ok"},
        {R"({"bind":"LAN","port":8765,"allowResize":true})", "unknown variant `LAN`, expected `lan` or `loopback`"},
        {R"({"bind":"lan","port":70000,"allowResize":true})", "invalid value: integer `70000`, expected u16"},
        {R"({"bind":"lan","port":8765})", "missing field `allowResize`"},
        {R"({"bind":"lan","port":1,"allowResize":true,"port":1})", "duplicate field `port`"},
        {R"({"bind":"lan","bind":"lan"})", "duplicate field `bind`"},
        {R"({"x":1,"x":2,"bind":"lan","port":1,"allowResize":true})", "ok"},
        // Document order decides which failure is named.
        {R"({"port":"p","bind":"LAN"})", "invalid type: string \"p\", expected u16"},
        {R"(["lan",1])", "invalid length 2, expected struct RemoteConfig with 3 elements"},
        {R"(["lan",1,true,1])", "invalid length 4, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct RemoteConfig"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(read_config, c.json), c.text) << c.json;
    auto c = read_config(J(R"(["loopback",9000,true])"));
    ASSERT_TRUE(c.ok());
    // "loopback" is the second name in the variant list, hence 1.
    EXPECT_EQ(c->bind, 1u);
    EXPECT_EQ(c->port, 9000);
    EXPECT_TRUE(c->allow_resize);
}

TEST(RecordReader, OptionalFieldsKeepTheirArrayPosition) {
    EXPECT_EQ(outcome(read_pane, R"(["p1",null,80])"), "ok");
    // Nothing shifts to make up for a left-out title: 80 is the second element, so it is read as
    // the title and refused as text. The length, also wrong, is not reached.
    EXPECT_EQ(outcome(read_pane, R"(["p1",80])"), "invalid type: integer `80`, expected a string");
    EXPECT_EQ(outcome(read_pane, R"(["p1"])"), "invalid length 1, expected struct PublishedPane with 3 elements");
    // A null counts as an occurrence, so the second title is a repeat even though the first one
    // left the field empty.
    EXPECT_EQ(outcome(read_pane, R"({"id":"p1","title":null,"title":"t","cols":1})"), "duplicate field `title`");
    // In an object the order of the keys is free and an optional key may be missing, unlike in the
    // array form.
    auto p = read_pane(J(R"({"cols":2,"id":"p1"})"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->title, std::nullopt);
    EXPECT_EQ(read_pane(J(R"({"cols":2,"id":"p1","title":"t"})"))->title, "t");
}

TEST(RecordReader, TaggedMessageForms) {
    // A message tagged by "type" reads its fields from the members (the tag is
    // just not a field) or from the array elements after the tag; an optional
    // trailing field may be left off.
    struct Hello {
        std::uint32_t proto = 0;
        std::string token;
        std::optional<std::string> client;
    };
    // The caller picks the form by passing a function that runs the prepared reader. That result
    // only says whether reading worked; the values land in h, which is copied out on success.
    auto read_hello = [](auto&& read_form) {
        Hello h;
        RecordReader r("Hello", DuplicateKeys::Reject);
        // The chained calls change r itself, so their return value can be ignored and r passed on
        // afterwards.
        r.required("proto", h.proto, read_u32).required("token", h.token, read_text).optional("client", h.client, read_text).trailing();
        auto result = read_form(r);
        return result ? std::optional<Hello>(h) : std::nullopt;
    };
    JsonValue obj = J(R"({"token":"t","type":"hello","proto":1,"client":null})");
    auto a = read_hello([&](RecordReader& r) { return r.read_object(obj.as_object()); });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->proto, 1u);
    EXPECT_EQ(a->client, std::nullopt);
    JsonValue arr = J(R"(["hello",1,"t"])");
    // subspan(1) steps over the tag, leaving 1 and "t" for proto and token. The client is missing
    // at the end, which trailing() permits. A span does not own its elements, so the parsed value
    // is kept in a variable.
    auto b = read_hello([&](RecordReader& r) { return r.read_elements(std::span(arr.as_array()).subspan(1)); });
    ASSERT_TRUE(b);
    EXPECT_EQ(b->token, "t");
    JsonValue longer = J(R"(["hello",1,"t","c",5])");
    // Four elements remain after the tag for three fields, so trailing() does not help: it allows
    // fewer elements, not more.
    EXPECT_FALSE(read_hello([&](RecordReader& r) { return r.read_elements(std::span(longer.as_array()).subspan(1)); }));
}

}  // namespace
}  // namespace qm
