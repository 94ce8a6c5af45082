/*
 * Drives command dispatch through a fake host: name lookup, argument refusals, channel references,
 * and the answers of real command bodies. A test builds a request with `FakeHost::call`, hands it
 * to `invoke_handler`, and then inspects the recorded answer. The fixture registers the managed
 * states first, and its host keeps them for the whole test, so one call can see what an earlier
 * one left behind. Resolved answers are compared as raw JSON, while `call` decodes rejections to
 * plain text.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "common/json_parse.hpp"
#include "common/json_string.hpp"
#include "fake_host.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {
namespace {

TEST(Dispatch, SelectsEachCommandByItsExactName) {
    // The result must be the entry's own index, so this also fails if two entries share a name:
    // one of them would get the other's index.
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        EXPECT_EQ(select_command(kCommands[i].name), static_cast<int>(i)) << kCommands[i].name;
    // Near misses in case, surrounding space, a trailing character and a cut-off name, so that
    // trimming, case folding or prefix matching in the lookup would show up here.
    for (const char* n : {"Write_pty", "write_pty ", " write_pty", "create_pane", "close_pane", "read_di",
                          "remote_disconnect_session_", "", "fs_watch\n", "WRITE_PTY"})
        EXPECT_EQ(select_command(n), -1) << n;
}

class DispatchTest : public ::testing::Test {
protected:
    // Both states must be in place before the first dispatch, since a command whose state is not
    // registered is rejected instead of run.
    DispatchTest() {
        host_.states().manage(std::make_unique<AppState>());
        host_.states().manage(remote::remote_state_new());
    }
    // The answer's JSON: a resolved value, or the rejection text (decoded).
    std::pair<bool, std::string> call(const std::string& cmd, const std::string& payload) {
        auto c = test::FakeHost::call(cmd, payload);
        // True means only that the name was taken; success or failure is in the answer. The wait
        // is needed because some commands answer from a task after `invoke_handler` has returned.
        EXPECT_TRUE(invoke_handler(host_, c.request));
        EXPECT_TRUE(c.answer->wait());
        // A command that answers twice fails here, even if both answers are right.
        EXPECT_EQ(c.answer->count, 1);
        std::string text = c.answer->json;
        // Only a rejection is decoded. A resolved string keeps its quotes, which is why expected
        // values look like "\"d\"" further down.
        if (!c.answer->ok) text = parse_json(text)->as_string();
        return {c.answer->ok, text};
    }
    // For calls that must be rejected: checks that and returns the decoded text.
    std::string refusal(const std::string& cmd, const std::string& payload) {
        auto [ok, text] = call(cmd, payload);
        EXPECT_FALSE(ok) << cmd << " " << payload;
        return text;
    }
    test::FakeHost host_;
};

TEST_F(DispatchTest, UnknownNameIsNotTaken) {
    auto c = test::FakeHost::call("create_pane", "{}");
    EXPECT_FALSE(invoke_handler(host_, c.request));
    // A name that is not taken must leave the responder unused, so that the caller can still
    // answer the request.
    EXPECT_EQ(c.answer->count, 0);
    EXPECT_FALSE(c.request.responder.answered());
}

TEST_F(DispatchTest, ArgumentReaders) {
    struct Case {
        const char* cmd;
        const char* payload;
        const char* text;  // the rejection, or "" when the body is reached
    };
    // The number cases sit on the edges of their types: 65535 passes as u16 and 65536 does not,
    // 255 passes as u8 and 256 does not. Negative and fractional numbers are covered too, each
    // with its own wording.
    const Case cases[] = {
        {"resize_pty", R"({"paneId":"p","cols":0,"rows":65535})", ""},
        {"resize_pty", R"({"paneId":"p","cols":65536,"rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid value: integer `65536`, expected u16"},
        {"resize_pty", R"({"paneId":"p","cols":-1,"rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid value: integer `-1`, expected u16"},
        {"resize_pty", R"({"paneId":"p","cols":2.5,"rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid type: floating point `2.5`, expected u16"},
        {"resize_pty", R"({"paneId":"p","cols":"1","rows":1})",
         "invalid args `cols` for command `resize_pty`: invalid type: string \"1\", expected u16"},
        // The first failing argument in reading order is the one named.
        {"resize_pty", R"({"paneId":5,"cols":"x"})",
         "invalid args `paneId` for command `resize_pty`: invalid type: integer `5`, expected a string"},
        {"write_pty", R"({"paneId":"p","data":[]})", ""},
        {"write_pty", R"({"paneId":"p","data":[0,255]})", ""},
        {"write_pty", R"({"paneId":"p","data":[256]})",
         "invalid args `data` for command `write_pty`: invalid value: integer `256`, expected u8"},
        {"remote_pairing_respond", R"({"requestId":1,"approve":"true"})",
         "invalid args `approve` for command `remote_pairing_respond`: invalid type: string \"true\", expected a "
         "boolean"},
        {"stash_handoff", R"({"paneId":"p","data":null})",
         "invalid args `data` for command `stash_handoff`: invalid type: null, expected a string"},
        {"take_handoff", R"({})", "command take_handoff missing required key paneId"},
        {"provide_snapshot", R"({"requestId":1,"paneId":"p","serialized":"s","cols":1,"rows":-2})",
         "invalid args `rows` for command `provide_snapshot`: invalid value: integer `-2`, expected u16"},
        {"spawn_pty", R"({"onOutput":{"__qmChannel":1},"opts":null})",
         "invalid args `opts` for command `spawn_pty`: invalid type: null, expected struct SpawnOpts"},
        {"spawn_pty", R"({"onOutput":{"__qmChannel":1}})", "command spawn_pty missing required key opts"},
        {"remote_status", R"({"whatever":1})", ""},
    };
    for (const Case& c : cases) {
        auto [ok, text] = call(c.cmd, c.payload);
        // `ok` is not checked here, because reaching the body does not mean success: no pane `p`
        // exists, so `resize_pty` gets past its arguments and may still refuse.
        if (*c.text == 0) {
            // Reached the body: its own answer, not an argument refusal.
            EXPECT_TRUE(text.find("invalid") == std::string::npos && text.find("missing") == std::string::npos)
                << c.cmd << " " << c.payload << " -> " << text;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(text, c.text) << c.cmd << " " << c.payload;
        }
    }
}

TEST_F(DispatchTest, ChannelArgumentsMustBeReferences) {
    // A bare number, an object without the key, null, and an id given as a string: each has to be
    // refused.
    for (const char* v : {"5", "{}", "null", R"({"__qmChannel":"1"})"}) {
        auto c = test::FakeHost::call("spawn_pty", std::string(R"({"opts":{},"onOutput":)") + v + "}");
        ASSERT_TRUE(invoke_handler(host_, c.request));
        ASSERT_TRUE(c.answer->wait());
        EXPECT_FALSE(c.answer->ok);
        // Compares only the start of the text, as the rest depends on the value. The leading quote
        // is there because this answer is read raw, without the decoding in `call`.
        EXPECT_EQ(c.answer->json.rfind("\"invalid channel `onOutput` for command `spawn_pty`: ", 0), 0u) << v;
        // A refused reference must not have bound a channel along the way.
        EXPECT_TRUE(c.binder->bound.empty());
    }
}

TEST_F(DispatchTest, InjectedValuesAreNeverReadFromThePayload) {
    // The extra keys carry values of wrong types on purpose: if one were read as an argument, the
    // call would be rejected.
    auto [ok, text] = call("stash_handoff", R"({"state":5,"app":null,"window":"x","remote":[],"paneId":"p","data":"d"})");
    EXPECT_TRUE(ok) << text;
    // Reads back what the previous call stashed, which works because both calls use the same host
    // and so the same state.
    EXPECT_EQ(call("take_handoff", R"({"state":null,"paneId":"p"})").second, "\"d\"");
}

TEST_F(DispatchTest, FileCommandsAnswerFromTheirTask) {
    // These refusals are for arguments, yet they are collected through the same wait as the
    // answers of a command that finishes later.
    EXPECT_EQ(refusal("read_text_file", "{}"), "command read_text_file missing required key path");
    EXPECT_EQ(refusal("fs_watch_dirs", R"({"dirs":"x"})"),
              "invalid args `dirs` for command `fs_watch_dirs`: invalid type: string \"x\", expected a sequence");
}

TEST_F(DispatchTest, PaneCommandsAnswerWithTheirJson) {
    EXPECT_EQ(call("list_panes", "{}"), std::make_pair(true, std::string("[]")));
    // Closing a pane that does not exist resolves with null, while writing to one or resizing one
    // is refused, as the next checks show.
    EXPECT_EQ(call("close_pty", R"({"paneId":"pane-0"})"), std::make_pair(true, std::string("null")));
    // The id holds a quote, a backslash and a line feed, so it must survive decoding from the
    // payload and escaping into the rejection.
    EXPECT_EQ(refusal("write_pty", R"({"paneId":"a\"b\\c\nd","data":[]})"), "pane not found: a\"b\\c\nd");
    EXPECT_EQ(refusal("resize_pty", R"({"paneId":"","cols":1,"rows":1})"), "pane not found: ");

    // A real shell: its output reaches the channel the page passed.
    auto spawn = test::FakeHost::call("spawn_pty", R"({"onOutput":{"__qmChannel":4},"opts":{"shell":"/bin/sh"}})");
    ASSERT_TRUE(invoke_handler(host_, spawn.request));
    ASSERT_TRUE(spawn.answer->wait());
    ASSERT_TRUE(spawn.answer->ok) << spawn.answer->json;
    const std::string id = parse_json(spawn.answer->json)->as_string();
    // The list was empty before, so it must now hold exactly this one id.
    EXPECT_EQ(call("list_panes", "{}").second, json_string(id).insert(0, "[") + "]");
    auto channel = spawn.binder->channel(4);
    ASSERT_TRUE(channel);
    std::string payload = R"({"paneId":)" + json_string(id) + R"(,"data":[101,99,104,111,32,111,107,95,36,40,40,49,43,49,41,41,13]})";
    EXPECT_EQ(call("write_pty", payload), std::make_pair(true, std::string("null")));
    auto seen = [&] {
        // Output may arrive split over several messages at any point, so they are joined before
        // the search.
        std::string all;
        for (const auto& m : channel->messages()) all += m;
        return all.find("ok_2") != std::string::npos;
    };
    // Polls every 10 ms, for about 20 seconds at most, and stops as soon as the text is there. The
    // check after the loop decides the result.
    for (int i = 0; i < 2000 && !seen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(seen());
    EXPECT_EQ(call("close_pty", R"({"paneId":)" + json_string(id) + "}").second, "null");
    // The exit watcher speaks to this host: let it finish before the host goes.
    EXPECT_TRUE(host_.wait_for("pty-exit", 1));
}

TEST_F(DispatchTest, MissingStateIsReportedByName) {
    // A separate host without any managed state; the fixture's own host would have the state
    // registered.
    test::FakeHost bare;
    // The arguments are valid, so the missing state is the only thing left to refuse.
    auto c = test::FakeHost::call("take_handoff", R"({"paneId":"p"})");
    ASSERT_TRUE(invoke_handler(bare, c.request));
    // Read without a wait, so the refusal must be in place when `invoke_handler` returns. The
    // answer is still JSON, hence the expected text is quoted too.
    EXPECT_EQ(c.answer->json, json_string("command take_handoff needs the managed state `state`, which is not registered"));
}

}  // namespace
}  // namespace qm::app
