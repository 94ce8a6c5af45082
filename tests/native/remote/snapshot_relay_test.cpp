// Asking a window for a pane's screen on behalf of a session.
#include "remote/panes/snapshot_relay.hpp"

#include <gtest/gtest.h>

#include "common/json_parse.hpp"
#include "common/json_read.hpp"
#include "relay_support.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::FakeClock;
using testing::PageStandIn;
using testing::TaskThreads;

// The request id of a "remote-snapshot-request" payload.
std::uint64_t request_id_of(const std::string& payload) {
    auto v = parse_json(payload);
    return *read_u64(*v->find("requestId"));
}

// The time-out of the tests whose requests must end before it: far beyond what an
// answer takes however busy the machine, so only a request that waited for the
// time-out takes half of it. The tests of the time-out itself shorten it.
constexpr auto kLongTimeout = 20s;
constexpr auto kAtOnce = kLongTimeout / 2;

class SnapshotRelay : public ::testing::Test {
protected:
    SnapshotRelay() { make_state(kLongTimeout); }

    void make_state(std::chrono::milliseconds timeout) {
        RemoteTuning tuning = clock.tuning();
        tuning.snapshot_timeout = timeout;
        state = std::make_unique<RemoteState>(std::nullopt, std::move(tuning));
        state->server.lock()->emplace();
        WindowPanes main{"main", 1, std::nullopt, {PublishedPane{"pane-1", {}, {}, 80, 24, "", false}}};
        WindowPanes other{"qm-win-2", 2, std::nullopt, {PublishedPane{"pane-1", {}, {}, 80, 24, "", false}}};
        EXPECT_TRUE(publish_window_panes(*state, main, ChunkCounts{{"pane-1", 0}}).ok());
        EXPECT_TRUE(publish_window_panes(*state, other, ChunkCounts{{"pane-1", 0}}).ok());
    }

    // Runs one request for the pane to its end; how long it took.
    std::chrono::steady_clock::duration request(std::string pane_id) {
        ServerApp app{state.get(), page.get()};
        return threads.run(request_pane_snapshot(app, std::move(pane_id), SessionEventSender(queue)));
    }
    // The one item the request queued.
    SessionEvent::Snapshot result() {
        auto items = drain(*queue);
        EXPECT_EQ(items.size(), 1u);
        if (items.empty()) return SessionEvent::Snapshot("", std::nullopt);
        return std::get<SessionEvent::Snapshot>(items.front().value);
    }
    // Answers every request as the page would, while the request is being sent.
    void answer_at_once(PaneSnapshot snapshot) {
        page->on_emit = [this, snapshot](const PageStandIn::Sent& s) {
            EXPECT_TRUE(complete_snapshot_request(*state, request_id_of(s.payload), snapshot).ok());
        };
    }
    std::size_t pending() { return state->pending_snapshots.lock()->size(); }

    FakeClock clock;
    std::unique_ptr<RemoteState> state;
    std::shared_ptr<PageStandIn> page = std::make_shared<PageStandIn>();
    std::shared_ptr<SessionEventQueue> queue = make_session_event_queue();
    TaskThreads threads;
};

TEST_F(SnapshotRelay, AnUnpublishedPaneGetsNoSnapshotAtOnceAndNothingIsSent) {
    const std::uint64_t next = state->next_id();
    EXPECT_LT(request("pane-7"), kAtOnce);
    auto r = result();
    EXPECT_EQ(r.pane_id, "pane-7");
    EXPECT_FALSE(r.snapshot);
    EXPECT_TRUE(page->sent().empty());
    EXPECT_EQ(state->next_id(), next + 1);  // no request id was taken
}

TEST_F(SnapshotRelay, TheFirstPublisherIsAskedAndItsAnswerDelivered) {
    const std::uint64_t before = state->next_id();
    answer_at_once(PaneSnapshot{"\x1b[1mhi", 100, 40});
    EXPECT_LT(request("pane-1"), kAtOnce);
    auto r = result();
    EXPECT_EQ(r.pane_id, "pane-1");
    ASSERT_TRUE(r.snapshot);
    EXPECT_EQ(r.snapshot->serialized, "\x1b[1mhi");
    EXPECT_EQ(r.snapshot->cols, 100);
    EXPECT_EQ(r.snapshot->rows, 40);
    auto sent = page->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, "main");
    EXPECT_EQ(sent[0].event, "remote-snapshot-request");
    EXPECT_EQ(sent[0].payload,
              R"({"windowLabel":"main","requestId":)" + std::to_string(before + 1) + R"(,"paneId":"pane-1"})");
    EXPECT_EQ(pending(), 0u);
}

TEST_F(SnapshotRelay, NoAnswerGivesNoSnapshotAfterTheTimeOutAndALateAnswerIsHarmless) {
    make_state(300ms);
    auto took = request("pane-1");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);  // the time-out ends the wait: thirty times its length
    EXPECT_FALSE(result().snapshot);
    EXPECT_EQ(pending(), 0u);

    EXPECT_TRUE(complete_snapshot_request(*state, request_id_of(page->sent()[0].payload), PaneSnapshot{"x", 1, 1}).ok());
    EXPECT_TRUE(complete_snapshot_request(*state, 999'999, PaneSnapshot{}).ok());
    EXPECT_TRUE(drain(*queue).empty());
}

TEST_F(SnapshotRelay, ASecondAnswerChangesNothing) {
    page->on_emit = [this](const PageStandIn::Sent& s) {
        const std::uint64_t id = request_id_of(s.payload);
        EXPECT_TRUE(complete_snapshot_request(*state, id, PaneSnapshot{"first", 2, 2}).ok());
        EXPECT_TRUE(complete_snapshot_request(*state, id, PaneSnapshot{"second", 3, 3}).ok());
    };
    request("pane-1");
    auto r = result();
    ASSERT_TRUE(r.snapshot);
    EXPECT_EQ(r.snapshot->serialized, "first");
}

TEST_F(SnapshotRelay, AnAnswerWhileTheRequestWaitsIsDelivered) {
    auto done = threads.start(request_pane_snapshot(ServerApp{state.get(), page.get()}, "pane-1", SessionEventSender(queue)));
    ASSERT_TRUE(page->wait_sent(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(complete_snapshot_request(*state, request_id_of(page->sent()[0].payload), PaneSnapshot{"", 0, 0}).ok());
    done.get();
    auto r = result();
    ASSERT_TRUE(r.snapshot);  // the page's own empty answer, not a time-out
    EXPECT_EQ(r.snapshot->cols, 0);
}

TEST_F(SnapshotRelay, AFailedSendGivesNoSnapshotAtOnceAndForgetsTheRequest) {
    page->deliver = false;
    EXPECT_LT(request("pane-1"), kAtOnce);
    EXPECT_FALSE(result().snapshot);
    EXPECT_EQ(page->sent().size(), 1u);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(SnapshotRelay, TwoRequestsForOnePaneHaveIdsOfTheirOwn) {
    make_state(300ms);  // neither is answered
    request("pane-1");
    state->next_id();  // a session and a pairing request in between
    state->next_id();
    request("pane-1");
    auto sent = page->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GT(request_id_of(sent[1].payload), request_id_of(sent[0].payload) + 1);
    EXPECT_EQ(drain(*queue).size(), 2u);
}

TEST_F(SnapshotRelay, AnEndedSessionLosesTheItem) {
    queue->close();
    answer_at_once(PaneSnapshot{"x", 1, 1});
    request("pane-1");
    EXPECT_TRUE(drain(*queue).empty());
}

TEST_F(SnapshotRelay, AFullQueueIsWaitedFor) {
    SessionEventSender filler(queue);
    for (std::size_t i = 0; i < kSessionEventCapacity; ++i)
        ASSERT_TRUE(filler.try_push(SessionEvent::PaneExited("pane-" + std::to_string(i))));
    EXPECT_FALSE(filler.try_push(SessionEvent::PaneExited("one too many")));
    auto done = threads.start(request_pane_snapshot(ServerApp{state.get(), page.get()}, "pane-7", SessionEventSender(queue)));
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(queue->try_pop());
    done.get();
    auto items = drain(*queue);
    ASSERT_EQ(items.size(), kSessionEventCapacity);
    EXPECT_EQ(std::get<SessionEvent::Snapshot>(items.back().value).pane_id, "pane-7");
}

TEST_F(SnapshotRelay, PoisonedRequestsLock) {
    // Poisoned between the answer and the end of the wait: the answer is discarded.
    page->on_emit = [this](const PageStandIn::Sent& s) {
        EXPECT_TRUE(complete_snapshot_request(*state, request_id_of(s.payload), PaneSnapshot{"x", 1, 1}).ok());
        state->pending_snapshots.poison_for_test();
    };
    EXPECT_LT(request("pane-1"), kAtOnce);
    EXPECT_FALSE(result().snapshot);
    EXPECT_EQ(page->sent().size(), 1u);

    // Poisoned before: nothing is registered or sent.
    page->on_emit = nullptr;
    EXPECT_LT(request("pane-1"), kAtOnce);
    EXPECT_FALSE(result().snapshot);
    EXPECT_EQ(page->sent().size(), 1u);
    auto r = complete_snapshot_request(*state, 1, PaneSnapshot{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "state lock poisoned");
}

// The one test on the real clock: the standard time-out.
TEST(SnapshotRelayRealTime, NoAnswerEndsAfterThreeSeconds) {
    RemoteState state(std::nullopt, RemoteTuning::standard());
    state.server.lock()->emplace();
    WindowPanes main{"main", 1, std::nullopt, {PublishedPane{"pane-1", {}, {}, 80, 24, "", false}}};
    ASSERT_TRUE(publish_window_panes(state, main, ChunkCounts{{"pane-1", 0}}).ok());
    auto page = std::make_shared<PageStandIn>();
    auto queue = make_session_event_queue();
    TaskThreads threads;
    auto took = threads.run(request_pane_snapshot(ServerApp{&state, page.get()}, "pane-1", SessionEventSender(queue)));
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 30s);  // the time-out ends the wait: ten times its length
    auto items = drain(*queue);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(std::get<SessionEvent::Snapshot>(items[0].value).snapshot);
}

}  // namespace
}  // namespace qm::remote
