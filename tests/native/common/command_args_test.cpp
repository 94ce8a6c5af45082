/*
 * Drives CommandArgs through chained reads of a JSON payload and compares the error text, or its
 * absence, with fixed strings. A chain names a key, a destination and a reader or channel maker
 * for each argument; the first one that fails sets the error, and the readers after it do not run.
 * `J` parses the test text into the payload, which is kept in a variable or a parameter while
 * CommandArgs works on it. `ChannelMaker` plays the hook for channel arguments and counts its
 * successes.
 */
#include "common/command_args.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "common/json_parse.hpp"

namespace qm {
namespace {

// Text that does not parse marks the running test as failed, yet a default JsonValue is returned,
// so the caller goes on without dereferencing an empty result.
JsonValue J(std::string_view text) {
    auto r = parse_json(text);
    if (!r) ADD_FAILURE() << "does not parse: " << text;
    return r ? *r : JsonValue();
}

// A stand-in for the host's channel: counts how many were made.
struct Channel {
    std::uint64_t id;
};
struct ChannelMaker {
    int made = 0;
    // The count rises after an id has been found, so a refused reference gives nullopt and leaves
    // `made` as it was.
    std::optional<Channel> operator()(const JsonValue& v) {
        auto id = channel_reference_id(v);
        if (!id) return std::nullopt;
        ++made;
        return Channel{*id};
    }
};

// The chain fixes the reading order as paneId, cols, rows, and the expected texts depend on it:
// with `{"rows":"x","paneId":"p"}` the missing cols is reported, because the bad rows is not
// reached.
std::string resize(const JsonValue& payload) {
    CommandArgs args("resize_pty", payload);
    std::string pane_id;
    std::uint16_t cols = 0, rows = 0;
    args.required("paneId", pane_id, read_text).required("cols", cols, read_u16).required("rows", rows, read_u16);
    return args ? "ok" : args.error();
}

TEST(CommandArgs, RequiredArgumentTexts) {
    struct Case {
        const char* payload;
        const char* text;
    };
    // 0 and 65535 are the two ends of u16 and pass. 70000 and -1 are integers outside that range
    // and get `invalid value`, while 2.5 and "1" are of the wrong kind and get `invalid type`. An
    // array payload has no keys, so the first required one counts as missing.
    const Case cases[] = {
        {R"({"paneId":"pane-1","cols":0,"rows":65535})", "ok"},
        {R"({"paneId":"pane-1","cols":70000,"rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid value: integer `70000`, expected u16"},
        {R"({"paneId":"pane-1","cols":-1,"rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid value: integer `-1`, expected u16"},
        {R"({"paneId":"pane-1","cols":2.5,"rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `2.5`, expected u16"},
        {R"({"paneId":"pane-1","cols":"1","rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid type: string \"1\", expected u16"},
        {R"({"paneId":null,"cols":1,"rows":1})",
         "invalid args `paneId` for command `resize_pty`: invalid type: null, expected a string"},
        {R"({"paneId":"pane-1","cols":1})", "command resize_pty missing required key rows"},
        {R"({})", "command resize_pty missing required key paneId"},
        {R"([1,2,3])", "command resize_pty missing required key paneId"},
        // The first failing key in reading order is named, not the first in the text.
        {R"({"cols":"x","paneId":5})",
         "invalid args `paneId` for command `resize_pty`: invalid type: integer `5`, expected a string"},
        {R"({"rows":"x","paneId":"p"})", "command resize_pty missing required key cols"},
        // Unknown keys, injected names included, are ignored whatever they hold.
        {R"({"paneId":"p","cols":1,"rows":1,"state":"x","app":[],"window":{},"extra":null})", "ok"},
        // A repeated key: the last occurrence counts.
        {R"({"paneId":"p","cols":"x","rows":1,"cols":4})", "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(resize(J(c.payload)), c.text) << c.payload;
}

TEST(CommandArgs, ValuesReachTheCaller) {
    // The requestId is 2^64 - 1, the largest u64. A detour through a double would round it to
    // 2^64, so the exact comparison below shows that no digit is lost.
    JsonValue payload = J(R"({"paneId":"pane-3","data":[104,105],"requestId":18446744073709551615})");
    CommandArgs args("write_pty", payload);
    std::string pane_id;
    std::vector<std::uint8_t> data;
    std::uint64_t request = 0;
    args.required("paneId", pane_id, read_text).required("data", data, read_bytes).required("requestId", request, read_u64);
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args.error(), "");
    EXPECT_EQ(pane_id, "pane-3");
    EXPECT_EQ(data, (std::vector<std::uint8_t>{104, 105}));
    EXPECT_EQ(request, 18446744073709551615ull);

    JsonValue bad = J(R"({"paneId":"p","data":"x"})");
    // This chain writes to `pane_id` and `data` again, so the values from the first payload have
    // to be checked before it runs.
    CommandArgs refused("write_pty", bad);
    refused.required("paneId", pane_id, read_text).required("data", data, read_bytes);
    EXPECT_EQ(refused.error(), "invalid args `data` for command `write_pty`: invalid type: string \"x\", expected a sequence");
}

TEST(CommandArgs, OptionalNullAndAbsentMeanNotGiven) {
    struct Case {
        const char* payload;
        const char* text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {R"({})", "ok", std::nullopt},
        {R"({"path":null})", "ok", std::nullopt},
        {R"({"path":""})", "ok", ""},
        {R"({"path":"/tmp"})", "ok", "/tmp"},
        {R"({"path":5})", "invalid args `path` for command `read_dir`: invalid type: integer `5`, expected a string",
         std::nullopt},
    };
    for (const Case& c : cases) {
        JsonValue payload = J(c.payload);
        CommandArgs args("read_dir", payload);
        // Starting from "stale" shows that an absent or null key clears the destination; had it
        // started empty, an untouched variable would look the same.
        std::optional<std::string> path = "stale";
        args.optional("path", path, read_text);
        EXPECT_EQ(args ? "ok" : args.error(), c.text) << c.payload;
        if (args) {
            EXPECT_EQ(path, c.path) << c.payload;
        }
    }
}

TEST(CommandArgs, ChannelsAreMadeByTheHostHook) {
    struct Case {
        const char* payload;
        const char* text;
    };
    // A reference is an object whose single member `__qmChannel` holds an integer that is not
    // negative. With -1, or with a second member `x`, the object is described as a plain map. Null
    // is refused as a value here, while an absent key is reported as missing.
    const Case cases[] = {
        {R"({"onOutput":{"__qmChannel":7},"opts":{}})", "ok"},
        {R"({"onOutput":5,"opts":{}})",
         "invalid channel `onOutput` for command `spawn_pty`: expected a channel reference, found integer `5`"},
        {R"({"onOutput":{},"opts":{}})",
         "invalid channel `onOutput` for command `spawn_pty`: expected a channel reference, found map"},
        {R"({"onOutput":{"__qmChannel":-1},"opts":{}})",
         "invalid channel `onOutput` for command `spawn_pty`: expected a channel reference, found map"},
        {R"({"onOutput":{"__qmChannel":1,"x":2},"opts":{}})",
         "invalid channel `onOutput` for command `spawn_pty`: expected a channel reference, found map"},
        {R"({"onOutput":null,"opts":{}})",
         "invalid channel `onOutput` for command `spawn_pty`: expected a channel reference, found null"},
        {R"({"opts":{}})", "command spawn_pty missing required key onOutput"},
    };
    for (const Case& c : cases) {
        JsonValue payload = J(c.payload);
        ChannelMaker maker;
        CommandArgs args("spawn_pty", payload);
        std::optional<Channel> ch;
        args.channel("onOutput", ch, maker);
        EXPECT_EQ(args ? "ok" : args.error(), c.text) << c.payload;
        // The channel must be present exactly when the argument was accepted, so a refusal cannot
        // leave one behind.
        EXPECT_EQ(ch.has_value(), args.ok()) << c.payload;
    }
    // No channel is made once an earlier argument has failed.
    JsonValue payload = J(R"({"paneId":1,"onOutput":{"__qmChannel":3}})");
    ChannelMaker maker;
    CommandArgs args("attach_pty", payload);
    std::string pane_id;
    std::optional<Channel> ch;
    // std::ref makes the hook count in this `maker`; if a copy were called instead, `made` would
    // stay 0 even after a channel had been made.
    args.required("paneId", pane_id, read_text).channel("onOutput", ch, std::ref(maker));
    EXPECT_FALSE(args);
    EXPECT_EQ(maker.made, 0);
    EXPECT_FALSE(ch);
}

TEST(CommandArgs, LaterReadersDoNotRunAfterAFailure) {
    JsonValue payload = J(R"({"a":"x","b":1})");
    CommandArgs args("cmd", payload);
    int runs = 0;
    auto counting = [&runs](const JsonValue& v) {
        ++runs;
        return read_u16(v);
    };
    std::uint16_t a = 0, b = 0;
    std::optional<std::uint16_t> c;
    // `a` fails on "x" with `runs` at 1. `b` holds a valid 1, so its staying 0 shows that its
    // reader was skipped, not that the value was refused.
    args.required("a", a, counting).required("b", b, counting).optional("c", c, counting);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(args.error(), "invalid args `a` for command `cmd`: invalid type: string \"x\", expected u16");
}

}  // namespace
}  // namespace qm
