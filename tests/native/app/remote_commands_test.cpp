// The remote-control command rows that reach a body of their own.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "common/json_parse.hpp"
#include "common/json_string.hpp"
#include "fake_host.hpp"
#include "remote/devices/device_file.hpp"
#include "remote/devices/paired_devices.hpp"
#include "remote/host_info.hpp"
#include "remote/remote_fixture.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/status_changes.hpp"

namespace qm::app {
namespace {

// Runs each command through the real dispatch against a RemoteState kept in a temporary folder.
// Tests can then compare the answer with the state, the emitted events, and the audit.log and
// devices.json files.
class RemoteCommandsTest : public ::testing::Test {
protected:
    RemoteCommandsTest() {
        host_.states().manage(std::make_unique<AppState>());
        // Never the user's own folder: audit lines go to a temporary one.
        host_.states().manage(std::make_unique<remote::RemoteState>(tmp_.path(), remote::RemoteTuning::standard()));
    }
    remote::RemoteState& remote() { return *host_.state<remote::RemoteState>(); }
    // Waits for the answer, so state and events can be checked as soon as this returns. Error text
    // comes back decoded from its JSON string.
    std::pair<bool, std::string> call(const std::string& cmd, const std::string& payload) {
        auto c = test::FakeHost::call(cmd, payload);
        EXPECT_TRUE(invoke_handler(host_, c.request));
        EXPECT_TRUE(c.answer->wait());
        std::string text = c.answer->json;
        if (!c.answer->ok) text = parse_json(text)->as_string();
        return {c.answer->ok, text};
    }

    // Declared before host_, so the folder outlives the RemoteState that writes to it.
    remote::testing::TempDir tmp_;
    test::FakeHost host_;
};

TEST_F(RemoteCommandsTest, DisconnectSessionClosesItAndAnswersTheStatus) {
    auto close = remote::register_session(host_, remote(), {"dev-a", "Phone", "10.0.0.7", remote().next_id(), 5});
    // The session registered above took the first id of a fresh state, which is 1.
    auto [ok, json] = call("remote_disconnect_session", R"({"sessionId":1})");
    ASSERT_TRUE(ok) << json;
    // Disconnecting raises the signal that registration handed out, which is how the session
    // learns that it must end.
    EXPECT_TRUE(close->is_raised());
    // The answer is the status after the removal, so "sessions" is already empty. The host name
    // differs between machines and is therefore encoded here instead of written out.
    EXPECT_EQ(json,
              R"({"enabled":false,"bind":"lan","allowResize":true,"port":8765,"host":null,"hostName":)" +
                  json_string(remote::host_name()) + R"(,"fingerprint":null,"sessions":[],"devices":[],"pairing":null})");
    auto sent = host_.emitted();
    ASSERT_EQ(sent.size(), 2u);  // registration, then the disconnect
    EXPECT_EQ(sent[1].event, "remote-status-changed");
    EXPECT_EQ(sent[1].target, "");
    // Pages get the same status by event as the caller gets as its answer.
    EXPECT_EQ(sent[1].payload, json);

    auto lines = remote::testing::read_lines(tmp_ / "audit.log");
    ASSERT_EQ(lines.size(), 2u);
    // The first 20 characters of an audit line are skipped; the action and its details follow,
    // separated by tabs.
    EXPECT_EQ(lines[1].substr(20), "\tdisconnect\tsession=1");

    // A failed event is no failure of the command.
    host_.fail_emits = true;
    // No session 7 exists either, so an unknown id also counts as success.
    EXPECT_TRUE(call("remote_disconnect_session", R"({"sessionId":7})").first);

    remote().sessions.poison_for_test();
    EXPECT_EQ(call("remote_disconnect_session", R"({"sessionId":1})"), std::make_pair(false, std::string("state lock poisoned")));
}

TEST_F(RemoteCommandsTest, EnableReadsItsConfiguration) {
    // Variant names are case-sensitive, and the error names the argument that failed.
    EXPECT_EQ(call("remote_enable", R"({"config":{"bind":"LAN","port":8765,"allowResize":true}})").second,
              "invalid args `config` for command `remote_enable`: unknown variant `LAN`, expected `lan` or `loopback`");
    EXPECT_EQ(call("remote_enable", R"({"config":null})").second,
              "invalid args `config` for command `remote_enable`: invalid type: null, expected struct RemoteConfig");
    // Both refusals came before anything was stored, so the default configuration still stands.
    EXPECT_EQ(current_remote_config(remote()), remote::RemoteConfig{});

    // The configuration may also be an array in the order bind, port, allowResize. Port 0
    // conventionally asks the system for a free port, which avoids clashes with whatever else is
    // running.
    auto [ok, json] = call("remote_enable", R"({"config":["loopback",0,false]})");
    ASSERT_TRUE(ok) << json;
    EXPECT_TRUE(is_remote_enabled(remote()));
    // The stored port stays 0 as requested, whatever port is in use.
    EXPECT_EQ(current_remote_config(remote()), (remote::RemoteConfig{remote::BindMode::Loopback, 0, false}));
    EXPECT_EQ(host_.emitted().back().payload, json);
    EXPECT_TRUE(call("remote_disable", "{}").first);
    EXPECT_FALSE(is_remote_enabled(remote()));
}

TEST_F(RemoteCommandsTest, SwitchingFailsOnAPoisonedServerPart) {
    remote().server.poison_for_test();
    const auto poisoned = std::make_pair(false, std::string("state lock poisoned"));
    EXPECT_EQ(call("remote_enable", R"({"config":["loopback",0,true]})"), poisoned);
    EXPECT_EQ(call("remote_disable", "{}"), poisoned);
    // A failed switch must not announce a status change.
    EXPECT_EQ(host_.count("remote-status-changed"), 0u);
}

TEST_F(RemoteCommandsTest, StatusAndDevicesAnswerWithoutEvents) {
    auto [ok, json] = call("remote_status", "{}");
    ASSERT_TRUE(ok);
    // The command adds nothing of its own to the snapshot's JSON.
    EXPECT_EQ(json, remote::remote_status_json(remote::remote_status_snapshot(remote())));
    EXPECT_EQ(call("remote_devices", "{}"), std::make_pair(true, std::string("[]")));

    // The temporary stream closes at the end of this statement, so the load below reads a complete
    // file.
    std::ofstream(tmp_ / "devices.json") << (R"([{"id":"dev-a","name":"A","platform":"ios","tokenSha256":"x","pairedAt":1,"lastSeen":2},)"
        R"({"id":"dev-b","name":"B","platform":"ios","tokenSha256":"y","pairedAt":5,"lastSeen":5}])");
    ASSERT_TRUE(remote::load_device_registry(remote()).ok());
    // The order differs from the file: dev-b, with the later times, comes first. The tokenSha256
    // values stay out of the answer.
    EXPECT_EQ(call("remote_devices", "{}").second,
              R"([{"id":"dev-b","name":"B","platform":"ios","pairedAt":5,"lastSeen":5},)"
              R"({"id":"dev-a","name":"A","platform":"ios","pairedAt":1,"lastSeen":2}])");
    // Unlike the session and server locks, a poisoned registry gives an empty list and not an
    // error.
    remote().device_registry.poison_for_test();
    EXPECT_EQ(call("remote_devices", "{}"), std::make_pair(true, std::string("[]")));
    EXPECT_TRUE(host_.emitted().empty());
}

TEST_F(RemoteCommandsTest, PairingCommands) {
    // Pairing can't start while remote control is off, and the refused attempt leaves no audit
    // line, as the count below shows.
    EXPECT_EQ(call("remote_pairing_start", "{}"),
              std::make_pair(false, std::string("remote control: remote control is not enabled")));
    // Cancelling with no pairing under way still succeeds, sends the status and is logged.
    auto [ok, json] = call("remote_pairing_cancel", "{}");
    ASSERT_TRUE(ok) << json;
    ASSERT_EQ(host_.emitted().size(), 1u);
    EXPECT_EQ(host_.emitted()[0].payload, json);

    // An answer for an unknown request is accepted quietly, but leaving out "approve" is an error
    // and not taken as a refusal.
    EXPECT_EQ(call("remote_pairing_respond", R"({"requestId":12,"approve":true})"), std::make_pair(true, std::string("null")));
    EXPECT_EQ(call("remote_pairing_respond", R"({"requestId":12})").second,
              "command remote_pairing_respond missing required key approve");
    auto lines = remote::testing::read_lines(tmp_ / "audit.log");
    // Nobody waits for request 12: its answer is not logged.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(20), "\tpairing_cancel\t");
}

TEST_F(RemoteCommandsTest, RevokeDevice) {
    // Loading succeeds although the new folder has no devices.json yet.
    ASSERT_TRUE(remote::load_device_registry(remote()).ok());
    auto made = remote::register_paired_device(remote(), "Phone", "ios");
    ASSERT_TRUE(made.ok());
    // The id is made at registration, so the payload has to be built from the returned device.
    auto [ok, json] = call("remote_revoke_device", R"({"deviceId":")" + made->device.id + R"("})");
    ASSERT_TRUE(ok) << json;
    EXPECT_NE(json.find(R"("devices":[],)"), std::string::npos);
    EXPECT_EQ(host_.emitted().back().payload, json);
    // Revoking the last device leaves a file holding an empty list; the file itself is not
    // deleted.
    EXPECT_EQ(remote::testing::read_file(tmp_ / "devices.json"), "[]");
    EXPECT_EQ(call("remote_revoke_device", "{}").second,
              "command remote_revoke_device missing required key deviceId");
}

}  // namespace
}  // namespace qm::app
