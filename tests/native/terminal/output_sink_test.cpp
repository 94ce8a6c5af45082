// The output sink on its own, with recording channels: counting, delivery to
// the window, the copy for remote subscribers, and the wait for room in a full
// page that never holds a lock.
#include "terminal/output_sink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "fake_host.hpp"

namespace qm::terminal {
namespace {

using namespace std::chrono_literals;
using test::FakeChannel;
using Recv = BroadcastRecv<Chunk>;

void push(OutputSink& sink, const std::string& text) {
    output_sink_push(sink, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string text_of(const Chunk& c) { return std::string(c.bytes().begin(), c.bytes().end()); }

using test::eventually;

TEST(OutputSink, EveryChunkIsCountedAndSentToTheWindowWhole) {
    auto channel = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(channel);
    EXPECT_EQ(sink->chunks(), 0u);
    push(*sink, "\x1b[A");
    push(*sink, std::string(32768, 'x'));
    EXPECT_EQ(sink->chunks(), 2u);
    auto got = channel->messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "\x1b[A");
    EXPECT_EQ(got[1].size(), 32768u);
    // With no subscriber nothing was kept: a later subscriber finds nothing old.
    auto rx = sink->subscribe();
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Empty);
}

TEST(OutputSink, ASubscriberGetsTheChunksCountedAfterItAndThenSeesTheQueueClosed) {
    auto channel = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(channel);
    push(*sink, "before");
    auto rx = sink->subscribe();
    EXPECT_EQ(sink->chunks(), 1u);
    push(*sink, "a");
    push(*sink, "b");
    auto r = rx.try_recv();
    ASSERT_EQ(r.kind, Recv::Kind::Item);
    EXPECT_EQ(text_of(r.item), "a");
    EXPECT_EQ(text_of(rx.try_recv().item), "b");
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Empty);
    sink.reset();
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Closed);
}

TEST(OutputSink, ASubscriberMoreThan128ChunksBehindIsToldWhatItMissed) {
    auto sink = output_sink_new(std::make_shared<FakeChannel>());
    auto rx = sink->subscribe();
    for (int i = 0; i < 130; ++i) push(*sink, std::to_string(i));
    auto r = rx.try_recv();
    ASSERT_EQ(r.kind, Recv::Kind::Lagged);
    EXPECT_EQ(r.missed, 2u);
    EXPECT_EQ(text_of(rx.try_recv().item), "2");
}

void push_held(OutputSink& sink, const std::string& text) {
    output_sink_push_held(sink, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A receiver asleep on its own thread, counting its wake-ups.
struct Sleeper {
    explicit Sleeper(OutputSink& sink) : rx(sink.subscribe()) {}
    // Returns once the thread waits: a thread that began its wait after the
    // sends would see them at once, woken or not.
    void sleep() {
        thread = std::thread([this] { woken += rx.wait_for(10s); });
        while (rx.waiting_threads_for_test() == 0) std::this_thread::sleep_for(1ms);
    }
    BroadcastReceiver<Chunk> rx;
    std::atomic<int> woken{0};
    std::thread thread;
};

TEST(OutputSink, HeldChunksWakeASleepingReceiverOnceForSeveralOrWhenTheReaderWaits) {
    constexpr int held = OutputSink::kHeldChunks;
    auto channel = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(channel);
    Sleeper s(*sink);
    s.sleep();
    for (int i = 0; i < held - 1; ++i) push_held(*sink, std::to_string(i));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(s.woken.load(), 0);
    EXPECT_EQ(channel->messages().size(), std::size_t(held - 1)) << "the window is never held back";
    push_held(*sink, std::to_string(held - 1));
    s.thread.join();
    EXPECT_EQ(s.woken.load(), 1);
    for (int i = 0; i < held; ++i) EXPECT_EQ(text_of(s.rx.try_recv().item), std::to_string(i));

    s.sleep();
    push_held(*sink, "last");
    output_sink_wake(*sink);
    s.thread.join();
    EXPECT_EQ(text_of(s.rx.try_recv().item), "last");
    EXPECT_EQ(s.rx.try_recv().kind, Recv::Kind::Empty);
}

TEST(OutputSink, AReaderWaitingForAFullPageWakesTheReceiversFirst) {
    auto channel = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(channel);
    Sleeper s(*sink);
    s.sleep();
    push_held(*sink, "held");
    channel->set_full(true);
    auto blocked = std::async(std::launch::async, [&] { push_held(*sink, "waits"); });
    s.thread.join();
    EXPECT_EQ(text_of(s.rx.try_recv().item), "held");
    EXPECT_EQ(s.rx.try_recv().kind, Recv::Kind::Empty) << "the waiting chunk goes out after the page took it";
    channel->set_full(false);
    blocked.get();
    EXPECT_EQ(text_of(s.rx.try_recv().item), "waits");
}

TEST(OutputSink, APoisonedChannelLockCostsTheWindowItsOutputButNotTheCountOrTheCopy) {
    auto channel = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(channel);
    auto rx = sink->subscribe();
    sink->poison_channel_lock_for_test();
    push(*sink, "lost for the window");
    EXPECT_EQ(sink->chunks(), 1u);
    EXPECT_TRUE(channel->messages().empty());
    EXPECT_EQ(text_of(rx.try_recv().item), "lost for the window");
    auto other = std::make_shared<FakeChannel>();
    auto r = output_sink_set_channel(*sink, other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "state lock poisoned");
    EXPECT_EQ(other.use_count(), 1) << "the refused channel is released";
}

TEST(OutputSink, AfterANewChannelOnlyItReceivesAndTheOldOneIsReleased) {
    auto first = std::make_shared<FakeChannel>();
    auto second = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(first);
    push(*sink, "one");
    ASSERT_TRUE(output_sink_set_channel(*sink, second));
    EXPECT_EQ(first.use_count(), 1);
    push(*sink, "two");
    EXPECT_EQ(first->messages(), std::vector<std::string>{"one"});
    EXPECT_EQ(second->messages(), std::vector<std::string>{"two"});
}

// A push into a full page, run on a thread of its own as the reader does.
struct BlockedPush {
    explicit BlockedPush(OutputSink& sink, std::string text)
        : done(std::async(std::launch::async, [&sink, text] { push(sink, text); })) {}
    bool finished(std::chrono::milliseconds wait = 0ms) { return done.wait_for(wait) == std::future_status::ready; }
    std::future<void> done;
};

TEST(OutputSink, AFullPageHoldsThePushWithoutHoldingTheChannelLock) {
    auto full = std::make_shared<FakeChannel>();
    full->set_full(true);
    auto sink = output_sink_new(full);
    auto rx = sink->subscribe();
    BlockedPush blocked(*sink, "waiting");
    EXPECT_TRUE(eventually([&] { return sink->chunks() == 1; }));
    EXPECT_FALSE(blocked.finished(100ms));
    // The page catches up: the same chunk goes out, then the copy.
    full->set_full(false);
    EXPECT_TRUE(blocked.finished(10s));
    EXPECT_EQ(full->messages(), std::vector<std::string>{"waiting"});
    EXPECT_EQ(text_of(rx.try_recv().item), "waiting");
}

TEST(OutputSink, AChunkHeldByAFullPageGoesToTheChannelThatReplacedIt) {
    auto full = std::make_shared<FakeChannel>();
    full->set_full(true);
    auto sink = output_sink_new(full);
    BlockedPush blocked(*sink, "moved");
    EXPECT_TRUE(eventually([&] { return sink->chunks() == 1; }));
    auto next = std::make_shared<FakeChannel>();
    // The old page stays full: an attach that waited for it would never return.
    ASSERT_TRUE(output_sink_set_channel(*sink, next));
    EXPECT_TRUE(blocked.finished(10s));
    EXPECT_EQ(next->messages(), std::vector<std::string>{"moved"});
    full->set_full(false);
    EXPECT_TRUE(full->messages().empty());
}

TEST(OutputSink, TheWaitForRoomEndsWhenThePageGoesAwayOrThePaneCloses) {
    auto full = std::make_shared<FakeChannel>();
    full->set_full(true);
    auto sink = output_sink_new(full);
    {
        BlockedPush blocked(*sink, "to a closed page");
        EXPECT_FALSE(blocked.finished(50ms));
        full->close();
        EXPECT_TRUE(blocked.finished(10s));
    }
    auto other = std::make_shared<FakeChannel>();
    other->set_full(true);
    ASSERT_TRUE(output_sink_set_channel(*sink, other));
    BlockedPush blocked(*sink, "to a closed pane");
    EXPECT_FALSE(blocked.finished(50ms));
    sink->close();
    EXPECT_TRUE(blocked.finished(10s));
    EXPECT_TRUE(other->messages().empty());
}

}  // namespace
}  // namespace qm::terminal

namespace qm::terminal {
namespace {

// A move: the hold tells how much went to the old window, keeps what comes
// after (also a chunk that was waiting for room in the old page), and the
// window that attaches gets it first, in order; nothing reaches the old one.
TEST(OutputSink, OutputHeldForAMoveGoesToTheWindowThatAttachesFirstInOrder) {
    auto first = std::make_shared<FakeChannel>();
    auto next = std::make_shared<FakeChannel>();
    auto sink = output_sink_new(first);
    push(*sink, "one");
    push(*sink, "two!");
    first->set_full(true);
    BlockedPush waiting(*sink, "three");
    EXPECT_FALSE(waiting.finished(100ms));
    auto sent = output_sink_hold(*sink);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, 7u) << "the bytes the old window was given";
    EXPECT_TRUE(waiting.finished(2s)) << "the waiting chunk is held instead";
    push(*sink, "four");
    EXPECT_EQ(*output_sink_hold(*sink), 7u) << "a hold already on goes on";
    ASSERT_TRUE(output_sink_set_channel(*sink, next));
    push(*sink, "five");
    EXPECT_EQ(first->messages(), (std::vector<std::string>{"one", "two!"}));
    EXPECT_EQ(next->messages(), (std::vector<std::string>{"three", "four", "five"}));
    EXPECT_EQ(*output_sink_hold(*sink), 13u) << "counted afresh for the new window";
}

// A pane whose page went away is that window's to take back, and no other's;
// once a page attaches, it is nobody's orphan.
TEST(OutputSink, APaneIsOrphanedFromTheWindowWhosePageWentAway) {
    struct Labelled final : port::Channel {
        bool send_json(std::string) override { return !gone; }
        bool send_bytes(std::span<const std::uint8_t>) override { return !gone; }
        port::SendStatus try_send_bytes(std::span<const std::uint8_t>) override {
            return gone ? port::SendStatus::Closed : port::SendStatus::Sent;
        }
        port::SendStatus try_send_json(std::string) override { return try_send_bytes({}); }
        bool wait_for_room(std::chrono::milliseconds) override { return !gone; }
        bool closed() const override { return gone; }
        std::string_view window_label() const override { return "main"; }
        bool gone = false;
    };
    auto page = std::make_shared<Labelled>();
    auto sink = output_sink_new(page);
    EXPECT_FALSE(sink->orphaned_from("main"));
    page->gone = true;
    push(*sink, "lost");
    EXPECT_TRUE(sink->orphaned_from("main"));
    EXPECT_FALSE(sink->orphaned_from("qm-win-x-0"));
    ASSERT_TRUE(output_sink_set_channel(*sink, std::make_shared<Labelled>()));
    EXPECT_FALSE(sink->orphaned_from("main"));
}

}  // namespace
}  // namespace qm::terminal
