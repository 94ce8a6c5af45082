#include "remote/server/subscriptions.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "remote/sessions/session_event.hpp"
#include "terminal/chunk.hpp"

namespace qm::remote {
namespace {

using Due = std::vector<std::pair<std::string, std::string>>;

// Output events as a pane's forwarder queues them: `sizes` bytes each, every
// byte the chunk's number, so order and loss show in what is flushed.
std::vector<SessionEvent> output_events(const std::string& pane_id, const std::vector<std::size_t>& sizes) {
    std::vector<SessionEvent> events;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::vector<std::uint8_t> bytes(sizes[i], static_cast<std::uint8_t>('a' + i));
        events.emplace_back(SessionEvent::Output(pane_id, terminal::Chunk::copy_of(bytes)));
    }
    return events;
}

// Hands the events to the table as the session does; gives how many "resync" it owes.
int deliver(SubscriptionTable& table, std::vector<SessionEvent> events) {
    int resyncs = 0;
    for (SessionEvent& e : events) {
        auto& out = std::get<SessionEvent::Output>(e.value);
        if (table.on_output(out.pane_id, out.bytes.bytes())) ++resyncs;
    }
    return resyncs;
}

class SubscriptionTableTest : public ::testing::Test {
protected:
    // A subscription whose forwarder is represented by its stop signal.
    std::shared_ptr<async::CloseSignal> subscribe(const std::string& pane_id) {
        auto stop = std::make_shared<async::CloseSignal>();
        table.add(pane_id, ForwarderHandle(stop));
        return stop;
    }
    SubscriptionTable table;
};

TEST_F(SubscriptionTableTest, ExactlyTheBoundWhileTheSnapshotIsAwaitedLosesNothing) {
    subscribe("pane-1");
    // 8 full reads of 32,768 bytes: 262,144 in all.
    EXPECT_EQ(deliver(table, output_events("pane-1", std::vector<std::size_t>(8, 32'768))), 0);
    EXPECT_EQ(table.pending_size("pane-1"), 262'144u);
    EXPECT_TRUE(table.awaiting_snapshot("pane-1"));
    EXPECT_EQ(table.take_due(), Due{});  // held back until the snapshot is written
}

TEST_F(SubscriptionTableTest, OneByteMoreDropsPendingAndTheChunkWithOneResync) {
    subscribe("pane-1");
    std::vector<std::size_t> sizes(8, 32'768);
    sizes.push_back(1);
    EXPECT_EQ(deliver(table, output_events("pane-1", sizes)), 1);
    EXPECT_EQ(table.pending_size("pane-1"), 0u);
    EXPECT_FALSE(table.awaiting_snapshot("pane-1"));
    EXPECT_EQ(table.take_due(), Due{});  // the byte that did not fit went with the rest

    // Output that follows flows at the next tick, without a snapshot.
    EXPECT_EQ(deliver(table, output_events("pane-1", {3})), 0);
    EXPECT_EQ(table.take_due(), (Due{{"pane-1", "aaa"}}));
}

TEST_F(SubscriptionTableTest, TheBoundAppliesWhileStreamingToo) {
    subscribe("pane-1");
    table.on_snapshot_written("pane-1");
    EXPECT_EQ(deliver(table, output_events("pane-1", {262'000, 144})), 0);
    EXPECT_EQ(deliver(table, output_events("pane-1", {1})), 1);
    EXPECT_EQ(table.take_due(), Due{});
}

TEST_F(SubscriptionTableTest, WrittenSnapshotDropsWhatGatheredAndStartsTheFlow) {
    subscribe("pane-1");
    subscribe("pane-2");
    deliver(table, output_events("pane-1", {4, 2}));
    table.on_snapshot_written("pane-1");
    EXPECT_EQ(table.pending_size("pane-1"), 0u);
    EXPECT_FALSE(table.awaiting_snapshot("pane-1"));
    EXPECT_TRUE(table.awaiting_snapshot("pane-2"));

    deliver(table, output_events("pane-1", {1, 2, 3}));
    deliver(table, output_events("pane-2", {5}));
    // One frame per streaming pane per tick, everything since the last one, in order.
    EXPECT_EQ(table.take_due(), (Due{{"pane-1", "abbccc"}}));
    EXPECT_EQ(table.take_due(), Due{});

    // A renewed snapshot holds the pane back again and drops what it held.
    deliver(table, output_events("pane-1", {2}));
    EXPECT_TRUE(table.await_snapshot("pane-1"));
    EXPECT_EQ(table.pending_size("pane-1"), 0u);
    EXPECT_EQ(table.take_due(), Due{});
    EXPECT_FALSE(table.await_snapshot("pane-9"));
}

TEST_F(SubscriptionTableTest, LagDropsPendingAndStartsTheFlow) {
    subscribe("pane-1");
    deliver(table, output_events("pane-1", {10}));
    table.on_lagged("pane-1");
    EXPECT_EQ(table.pending_size("pane-1"), 0u);
    EXPECT_FALSE(table.awaiting_snapshot("pane-1"));
    table.on_lagged("pane-9");  // not subscribed: nothing to change
    EXPECT_EQ(table.size(), 1u);
}

TEST_F(SubscriptionTableTest, OutputOfAPaneNotSubscribedIsDropped) {
    EXPECT_EQ(deliver(table, output_events("pane-1", {300'000})), 0);
    EXPECT_FALSE(table.contains("pane-1"));
    EXPECT_EQ(table.take_due(), Due{});
}

TEST_F(SubscriptionTableTest, RemovingAPaneStopsItsForwarderAndDropsItsOutput) {
    auto stop1 = subscribe("pane-1");
    auto stop2 = subscribe("pane-2");
    table.on_snapshot_written("pane-1");
    deliver(table, output_events("pane-1", {5}));

    EXPECT_TRUE(table.remove("pane-1"));
    EXPECT_TRUE(stop1->is_raised());
    EXPECT_FALSE(stop2->is_raised());
    EXPECT_FALSE(table.remove("pane-1"));
    EXPECT_EQ(table.take_due(), Due{});

    // Subscribed anew, output still queued for the old forwarder joins the new
    // subscription's buffer, held back until its snapshot.
    auto stop1b = subscribe("pane-1");
    deliver(table, output_events("pane-1", {2}));
    EXPECT_EQ(table.pending_size("pane-1"), 2u);
    EXPECT_TRUE(table.awaiting_snapshot("pane-1"));

    table.clear();
    EXPECT_TRUE(stop1b->is_raised());
    EXPECT_TRUE(stop2->is_raised());
}

TEST_F(SubscriptionTableTest, HoldsEightPanes) {
    for (int i = 1; i <= 8; ++i) {
        EXPECT_FALSE(table.full()) << i;
        subscribe("pane-" + std::to_string(i));
    }
    EXPECT_TRUE(table.full());
    table.remove("pane-3");
    EXPECT_FALSE(table.full());
}

}  // namespace
}  // namespace qm::remote
