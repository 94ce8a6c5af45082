// "publish_panes" through the dispatch, against the real pane registry.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "common/json_parse.hpp"
#include "fake_host.hpp"
#include "real_panes.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {
namespace {

// The id is pasted in without escaping, so it must hold no quotes or backslashes.
std::string pane_json(const std::string& id) {
    return R"({"id":")" + id + R"(","title":null,"cwd":"/w","cols":80,"rows":24,"preview":"$","backgrounded":false})";
}

// No ids give an empty "panes" array, which is still valid JSON.
std::string roster_json(const std::string& label, const std::vector<std::string>& ids) {
    std::string panes;
    for (const auto& id : ids) panes += (panes.empty() ? "" : ",") + pane_json(id);
    return R"({"snapshot":{"windowLabel":")" + label + R"(","focusedAt":1772694542000,"panes":[)" + panes + "]}}";
}

class PublishPanes : public ::testing::Test {
protected:
    // RealPanes keeps a reference to the AppState's pane table, so that state must be managed
    // before panes_ is made.
    PublishPanes() {
        host_.states().manage(std::make_unique<AppState>());
        host_.states().manage(remote::remote_state_new());
        panes_.emplace(host_, state().panes);
    }
    AppState& state() { return *host_.state<AppState>(); }
    remote::RemoteState& remote() { return *host_.state<remote::RemoteState>(); }
    // Sends the command as the page of the given window and blocks until it is answered. A success
    // returns the raw JSON; an error is decoded from its JSON string, so tests can compare plain
    // text.
    std::pair<bool, std::string> call(const std::string& payload, const std::string& window = "main") {
        auto c = test::FakeHost::call("publish_panes", payload, window);
        EXPECT_TRUE(invoke_handler(host_, c.request));
        EXPECT_TRUE(c.answer->wait());
        std::string text = c.answer->json;
        if (!c.answer->ok) text = parse_json(text)->as_string();
        return {c.answer->ok, text};
    }

    // Declared before panes_ and so destroyed after it: the panes' destructor still waits on this
    // host for the "pty-exit" events.
    test::FakeHost host_;
    std::optional<test::RealPanes> panes_;  // made once the states are managed
};

TEST_F(PublishPanes, ListsRegisteredPanesWithTheirChunkCounts) {
    const std::string a = panes_->spawn();
    const std::string b = panes_->spawn();
    // Subscribed before the first call, so that has_changed() reports anything the calls send.
    auto rx = remote().pane_list_tx.subscribe();

    // Off: answered, and nothing stored or sent.
    EXPECT_EQ(call(roster_json("main", {a})), std::make_pair(true, std::string("null")));
    EXPECT_FALSE(rx.has_changed());
    EXPECT_FALSE(remote::focused_window(remote()));

    // A value in the server slot is enough to count as switched on.
    remote().server.lock()->emplace();
    EXPECT_EQ(call(roster_json("main", {a, "pane-999999", b})), std::make_pair(true, std::string("null")));
    auto counts = terminal::pane_chunk_counts(state().panes);
    ASSERT_TRUE(counts.ok());
    auto list = rx.borrow_and_update();
    ASSERT_EQ(list->size(), 2u);  // the pane outside the registry is left out
    EXPECT_EQ((*list)[0].id, a);
    EXPECT_EQ((*list)[1].id, b);
    // spawn() returns only once a pane's first output has been counted, so zero here would mean
    // that the count was not looked up.
    EXPECT_GT((*list)[0].seq, 0u);
    // An idle sh writes nothing more, so the counts taken now are the listed ones.
    EXPECT_EQ((*list)[0].seq, counts->at(a));
    EXPECT_EQ((*list)[1].seq, counts->at(b));
    EXPECT_EQ((*list)[0].window, "main");
    // The directory comes from the published roster; the shell itself runs in a temporary one.
    EXPECT_EQ((*list)[0].cwd, "/w");
    EXPECT_TRUE(host_.emitted().empty());
}

// Remote control is on throughout, so the unchanged list at the end is due to the refusals and not
// to the early answer given while it is off.
TEST_F(PublishPanes, RefusalsStoreNothing) {
    remote().server.lock()->emplace();
    const std::string a = "pane-1";
    auto rx = remote().pane_list_tx.subscribe();

    // A page publishing under another window's label.
    EXPECT_EQ(call(roster_json("main", {a}), "detached-1"),
              std::make_pair(false, std::string("remote control: roster label does not match the calling window")));
    // A pane may also come as an array, with its fields in order. The fourth is cols, and 70000 is
    // above the u16 limit of 65535.
    EXPECT_EQ(call(R"({"snapshot":{"windowLabel":"main","focusedAt":1,"panes":[["p",null,null,70000,1,"",false]]}})"),
              std::make_pair(false, std::string("invalid args `snapshot` for command `publish_panes`: invalid value: "
                                                "integer `70000`, expected u16")));
    EXPECT_EQ(call(R"({"snapshot":null})"),
              std::make_pair(false, std::string("invalid args `snapshot` for command `publish_panes`: invalid type: "
                                                "null, expected struct WindowPanes")));
    // The label and payload are valid this time, which leaves the lock as the only reason to
    // refuse.
    state().panes.panes.poison_for_test();  // no pane was started here, so none is left unclosed
    EXPECT_EQ(call(roster_json("main", {a})), std::make_pair(false, std::string("state lock poisoned")));
    // One check covers all four refusals, since the receiver was made before the first.
    EXPECT_FALSE(rx.has_changed());
    EXPECT_FALSE(remote::focused_window(remote()));
}

}  // namespace
}  // namespace qm::app
