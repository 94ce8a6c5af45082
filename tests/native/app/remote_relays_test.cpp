// The snapshot and create-pane relays answered by a stand-in page that uses the
// real commands: "provide_snapshot", and "publish_panes" over real panes.
#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "fake_host.hpp"
#include "real_panes.hpp"
#include "relay_support.hpp"
#include "remote/panes/pane_actions.hpp"
#include "remote/panes/snapshot_relay.hpp"
#include "remote/remote_state.hpp"

namespace qm::app {
namespace {

using namespace std::chrono_literals;
using remote::testing::drain;
using remote::testing::PageStandIn;
using remote::testing::TaskThreads;

class RemoteRelays : public ::testing::Test {
protected:
    RemoteRelays() {
        // Generous limits: the stand-in page starts real shells on a busy machine.
        remote::RemoteTuning tuning = remote::RemoteTuning::standard();
        tuning.snapshot_timeout = 20s;
        tuning.create_timeout = 20s;
        host_.states().manage(std::make_unique<AppState>());
        host_.states().manage(std::make_unique<remote::RemoteState>(std::nullopt, std::move(tuning)));
        remote().server.lock()->emplace();
        panes_.emplace(host_, state().panes);
    }
    AppState& state() { return *host_.state<AppState>(); }
    remote::RemoteState& remote() { return *host_.state<remote::RemoteState>(); }
    remote::ServerApp app() { return remote::ServerApp{&remote(), page_.get()}; }

    // A command as the page of `window` sends it; its error text, or "" when it succeeded.
    std::string call(const std::string& command, const std::string& payload, const std::string& window = "main") {
        auto c = test::FakeHost::call(command, payload, window);
        EXPECT_TRUE(invoke_handler(host_, c.request));
        EXPECT_TRUE(c.answer->wait());
        if (c.answer->ok) return "";
        return parse_json(c.answer->json)->as_string();
    }
    std::string publish(const std::string& window, const std::vector<std::string>& ids) {
        std::string panes;
        for (const auto& id : ids)
            panes += std::string(panes.empty() ? "" : ",") + R"({"id":")" + id +
                     R"(","title":null,"cwd":"/w","cols":80,"rows":24,"preview":"$","backgrounded":false})";
        return call("publish_panes",
                    R"({"snapshot":{"windowLabel":")" + window + R"(","focusedAt":1772694542000,"focusedPaneId":null,)" +
                        R"("panes":[)" + panes + "]}}",
                    window);
    }
    std::string provide(std::uint64_t request_id, const std::string& pane_id, const std::string& serialized) {
        return call("provide_snapshot", R"({"requestId":)" + std::to_string(request_id) + R"(,"paneId":")" + pane_id +
                                            R"(","serialized":")" + serialized + R"(","cols":90,"rows":30})");
    }
    // The page's answer to a creation request; the command's JSON result.
    std::string pane_created(std::uint64_t request_id, const std::string& pane_json) {
        auto c = test::FakeHost::call(
            "remote_pane_created", R"({"requestId":)" + std::to_string(request_id) + R"(,"paneId":)" + pane_json + "}",
            "main");
        EXPECT_TRUE(invoke_handler(host_, c.request));
        EXPECT_TRUE(c.answer->wait());
        return c.answer->json;
    }
    static std::uint64_t request_id_of(const std::string& payload) {
        return *read_u64(*parse_json(payload)->find("requestId"));
    }

    test::FakeHost host_;
    std::optional<test::RealPanes> panes_;  // made once the states are managed
    std::shared_ptr<PageStandIn> page_ = std::make_shared<PageStandIn>();
    std::shared_ptr<remote::SessionEventQueue> queue_ = remote::make_session_event_queue();
    TaskThreads threads_;
};

TEST_F(RemoteRelays, ASnapshotAnswerIsDeliveredWhicheverPaneItNames) {
    const std::string a = panes_->spawn();
    ASSERT_EQ(publish("main", {a}), "");
    std::vector<std::string> answers;
    page_->on_emit = [&](const PageStandIn::Sent& s) {
        const std::uint64_t id = request_id_of(s.payload);
        answers.push_back(provide(id, "pane-other", "screen"));
        answers.push_back(provide(id, a, "again"));  // a second answer changes nothing
    };
    threads_.run(remote::request_pane_snapshot(app(), a, remote::SessionEventSender(queue_)));
    EXPECT_EQ(answers, (std::vector<std::string>{"", ""}));
    auto items = drain(*queue_);
    ASSERT_EQ(items.size(), 1u);
    const auto& item = std::get<remote::SessionEvent::Snapshot>(items[0].value);
    EXPECT_EQ(item.pane_id, a);
    ASSERT_TRUE(item.snapshot);
    EXPECT_EQ(item.snapshot->serialized, "screen");
    EXPECT_EQ(item.snapshot->cols, 90);
    EXPECT_EQ(item.snapshot->rows, 30);

    // An answer to no waiting request, as after a time-out, is no error either.
    EXPECT_EQ(provide(request_id_of(page_->sent()[0].payload), a, "late"), "");
    EXPECT_TRUE(drain(*queue_).empty());
}

TEST_F(RemoteRelays, ThePaneThePageAnswersWithIsTheCreatedOne) {
    const std::string first = panes_->spawn();
    ASSERT_EQ(publish("main", {first}), "");
    std::string spawned, other, republished = "not yet", answered = "not yet";
    std::thread page_thread;
    page_->on_emit = [&](const PageStandIn::Sent& sent) {
        const std::uint64_t id = request_id_of(sent.payload);
        page_thread = std::thread([&, id] {
            other = panes_->spawn();  // the user's own split, published first
            ASSERT_EQ(publish("main", {first, other}), "");
            spawned = panes_->spawn();
            std::this_thread::sleep_for(150ms);  // the page publishes a while after the change
            republished = publish("main", {first, other, spawned});
            answered = pane_created(id, "\"" + spawned + "\"");
        });
    };
    threads_.run(remote::relay_create_pane(app(), std::nullopt, remote::SessionEventSender(queue_)));
    page_thread.join();
    EXPECT_EQ(republished, "");
    EXPECT_EQ(answered, "true");
    ASSERT_FALSE(spawned.empty());
    auto items = drain(*queue_);
    ASSERT_EQ(items.size(), 1u);
    const auto& result = std::get<remote::SessionEvent::PaneCreated>(items[0].value).result;
    ASSERT_EQ(result.index(), 0u);
    EXPECT_EQ(std::get<0>(result), spawned);
    // Once answered, the request waits no more: a second answer is turned away.
    EXPECT_EQ(pane_created(request_id_of(page_->sent()[0].payload), "null"), "false");
}

}  // namespace
}  // namespace qm::app
