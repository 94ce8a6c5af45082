/*
 * Puts attachments carried beside a JSON text back where that text holds placeholder objects.
 * `place_attachments` works on the parsed value: `__qmText` with an index becomes a string and
 * `__qmBytes` a byte value, which the ordinary readers then accept. `join_split_json` does the
 * same for text attachments on the unparsed JSON, writing each as a string literal.
 */
#include "common/json_attachments.hpp"

#include <gtest/gtest.h>

#include "common/command_args.hpp"
#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "common/json_value_write.hpp"

namespace qm {
namespace {

JsonValue placed(std::string_view json, std::vector<std::string> attachments) {
    auto v = parse_json(json);
    EXPECT_TRUE(v.ok()) << json;
    place_attachments(*v, attachments);
    return *v;
}

TEST(JsonAttachments, PlaceholdersBecomeTheValuesTheTextWouldHaveHeld) {
    // The length 3 is needed because the data begins with a zero byte; from the bare literal the
    // string would be empty.
    JsonValue v = placed(R"({"paneId":"pane-1","data":{"__qmBytes":1},"content":{"__qmText":0}})",
                         {"caf\xC3\xA9 \"q\"", std::string("\x00\xff\x7f", 3)});
    EXPECT_EQ(read_text(*v.find("content")).value(), "caf\xC3\xA9 \"q\"");
    EXPECT_EQ(read_bytes(*v.find("data")).value(), (std::vector<std::uint8_t>{0, 255, 127}));
    EXPECT_EQ(read_text(*v.find("paneId")).value(), "pane-1");
    // What a JSON text would have held: bytes write as the list of their values.
    EXPECT_EQ(write_json(*v.find("data")), "[0,255,127]");
}

TEST(JsonAttachments, WhatNamesNoUsableAttachmentStaysAndIsRefusedAsAMap) {
    const std::string_view cases[] = {
        R"({"data":{"__qmBytes":5}})",            // no such attachment
        R"({"data":{"__qmBytes":-1}})",           // not an index
        R"({"data":{"__qmBytes":0,"x":1}})",      // not a placeholder
        R"({"data":{"__qmText":0}})",             // not UTF-8, so no text
        R"({"outer":{"data":{"__qmBytes":0}}})",  // only the outermost members count
    };
    // Equality with the plainly parsed text shows that no placeholder was touched. There is one
    // attachment, so 0 is the one usable index.
    for (std::string_view json : cases) EXPECT_EQ(placed(json, {"\xff"}), parse_json(json).value()) << json;

    JsonValue v = placed(cases[0], {"a"});
    std::vector<std::uint8_t> data;
    EXPECT_EQ(CommandArgs("write_pty", v).required("data", data, read_bytes).error(),
              "invalid args `data` for command `write_pty`: invalid type: map, expected a sequence");
}

TEST(JsonAttachments, AnAttachmentIsPlacedOnce) {
    JsonValue v = placed(R"({"a":{"__qmText":0},"b":{"__qmText":0}})", {"x"});
    EXPECT_EQ(read_text(*v.find("a")).value(), "x");
    EXPECT_TRUE(v.find("b")->is_object());
}

TEST(JsonAttachments, BytesWhereSomethingElseIsExpectedAreASequence) {
    JsonValue bytes = JsonValue::bytes({1, 2});
    EXPECT_EQ(read_text(bytes).error().text, "invalid type: sequence, expected a string");
    // Bytes are no list of strings, so this reader refuses them although both sides are called a
    // sequence.
    EXPECT_EQ(read_text_list(bytes).error().text, "invalid type: sequence, expected a sequence");
}

TEST(JsonAttachments, JoiningWritesEachTextWhereItsPlaceholderStands) {
    // The `path` value is a string that merely contains placeholder text, so it passes through
    // unchanged.
    SplitJson split{R"({"path":"{\"__qmText\":0}","content":{"__qmText":0},"n":1})", {"line\n\"two\""}};
    EXPECT_EQ(join_split_json(split), R"({"path":"{\"__qmText\":0}","content":"line\n\"two\"","n":1})");
    EXPECT_EQ(text_placeholder(3), R"({"__qmText":3})");
}

}  // namespace
}  // namespace qm
