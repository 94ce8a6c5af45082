// The broadcast queue behind remote subscriptions: overwrite-oldest with lag
// reports, closing after the sender is gone, and waits from a thread and from a
// coroutine that take nothing.
#include "terminal/broadcast_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "terminal/chunk.hpp"

namespace qm::terminal {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Recv = BroadcastRecv<int>;

// A failed ASSERT leaves only this helper, so the calling test goes on with its next step.
void expect_item(BroadcastReceiver<int>& rx, int want) {
    auto r = rx.try_recv();
    ASSERT_EQ(r.kind, Recv::Kind::Item) << "wanted " << want;
    EXPECT_EQ(r.item, want);
}

// send reports whether a receiver existed. Entry 1 is lost for good: the later subscriber starts
// out Empty. `late` joins between 2 and 3 and so gets only 3.
TEST(BroadcastQueue, ASendWithoutReceiverIsDroppedAndAReceiverSeesOnlyLaterEntries) {
    BroadcastSender<int> tx(4);
    EXPECT_EQ(tx.receiver_count(), 0u);
    EXPECT_FALSE(tx.send(1));
    auto rx = tx.subscribe();
    EXPECT_EQ(tx.receiver_count(), 1u);
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Empty);
    EXPECT_TRUE(tx.send(2));
    auto late = tx.subscribe();
    EXPECT_TRUE(tx.send(3));
    expect_item(rx, 2);
    expect_item(rx, 3);
    expect_item(late, 3);
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Empty);
    {
        // The subscription moves into `gone` and ends with the block. The count drops from 2 to 1,
        // so the moved-from `late` must not count either.
        auto gone = std::move(late);
    }
    EXPECT_EQ(tx.receiver_count(), 1u);
}

TEST(BroadcastQueue, AnOvertakenReceiverLearnsHowManyItMissedThenReadsTheOldestHeld) {
    BroadcastSender<int> tx(128);
    auto slow = tx.subscribe();
    auto fast = tx.subscribe();
    for (int i = 0; i < 200; ++i) {
        tx.send(i);
        // Reading after each send keeps `fast` level, and it gets every entry although `slow` has
        // read nothing: a slow receiver holds back neither the sender nor the others.
        expect_item(fast, i);
    }
    auto r = slow.try_recv();
    ASSERT_EQ(r.kind, Recv::Kind::Lagged);
    // 200 sends into 128 places overwrite the oldest 200 - 128 = 72 entries, 0 to 71. The report
    // also moves the receiver on, so its next read gives 72.
    EXPECT_EQ(r.missed, 72u);
    for (int i = 72; i < 200; ++i) expect_item(slow, i);
    EXPECT_EQ(slow.try_recv().kind, Recv::Kind::Empty);
}

TEST(BroadcastQueue, ReceiversDrainWhatIsLeftAfterTheSenderIsGoneThenSeeClosed) {
    std::optional<BroadcastSender<int>> tx(std::in_place, 8);
    auto rx = tx->subscribe();
    tx->send(1);
    tx->send(2);
    // Destroying the sender closes the queue; the optional allows that in mid-test. Entries
    // already sent stay readable, and Closed comes only after them and then repeats.
    tx.reset();
    expect_item(rx, 1);
    expect_item(rx, 2);
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Closed);
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Closed);
}

TEST(BroadcastQueue, ReceiversShareOneBufferPerChunk) {
    BroadcastSender<Chunk> tx(8);
    auto a = tx.subscribe();
    auto b = tx.subscribe();
    const std::uint8_t bytes[] = {27, 91, 65};
    tx.send(Chunk::copy_of(bytes));
    auto ra = a.try_recv();
    auto rb = b.try_recv();
    ASSERT_EQ(ra.kind, BroadcastRecv<Chunk>::Kind::Item);
    ASSERT_EQ(rb.kind, BroadcastRecv<Chunk>::Kind::Item);
    // Equal addresses prove that both receivers see the same memory; equal contents alone would
    // also hold for copies.
    EXPECT_EQ(ra.item.bytes().data(), rb.item.bytes().data());
    EXPECT_EQ(std::vector<std::uint8_t>(ra.item.bytes().begin(), ra.item.bytes().end()),
              (std::vector<std::uint8_t>{27, 91, 65}));
}

TEST(BroadcastQueue, AThreadWaitWakesOnASendAndOnClose) {
    std::optional<BroadcastSender<int>> tx(std::in_place, 8);
    auto rx = tx->subscribe();
    // With nothing sent and the sender alive, the wait can only time out and return false.
    EXPECT_FALSE(rx.wait_for(10ms));
    std::thread sender([&] {
        std::this_thread::sleep_for(20ms);
        tx->send(7);
    });
    // The 10s is just an upper limit. The wait takes nothing, so the entry is still there for
    // expect_item.
    EXPECT_TRUE(rx.wait_for(10s));
    sender.join();
    expect_item(rx, 7);
    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        tx.reset();
    });
    // A close also returns true, so a caller needs try_recv to tell an entry from the end.
    EXPECT_TRUE(rx.wait_for(10s));
    closer.join();
    EXPECT_EQ(rx.try_recv().kind, Recv::Kind::Closed);
}

TEST(BroadcastQueue, HeldEntriesAreThereForALookButWakeSleepersOnlyOnWakeOrClose) {
    std::optional<BroadcastSender<int>> tx(std::in_place, 8);
    auto sleeper = tx->subscribe();
    auto looker = tx->subscribe();
    std::atomic<int> woken{0};
    // Adds 1 only if the wait returned true; one that timed out leaves the count as it was.
    auto wait = [&] { return std::thread([&] { woken += sleeper.wait_for(10s); }); };
    std::thread waiting = wait();
    // A wait that began after the sends would see them at once.
    while (sleeper.waiting_threads_for_test() == 0) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(tx->send_held(1));
    EXPECT_TRUE(tx->send_held(2));
    expect_item(looker, 1);
    // Entry 2 is still unread by `looker`, so even a wait of zero length succeeds.
    EXPECT_TRUE(looker.wait_for(0ms)) << "a wait that starts after the entry sees it";
    std::this_thread::sleep_for(50ms);
    // Two held entries and 50ms later the sleeper has still not returned, so send_held alone wakes
    // nobody; wake() below does.
    EXPECT_EQ(woken.load(), 0);
    tx->wake();
    waiting.join();
    EXPECT_EQ(woken.load(), 1);
    expect_item(sleeper, 1);
    expect_item(sleeper, 2);
    // Closing wakes a sleeper whatever was held.
    waiting = wait();
    // Gives the new thread time to fall asleep. If it starts late, it finds the entry or the close
    // at once, and the count still becomes 2.
    std::this_thread::sleep_for(20ms);
    tx->send_held(3);
    tx.reset();
    waiting.join();
    EXPECT_EQ(woken.load(), 2);
    expect_item(sleeper, 3);
    EXPECT_EQ(sleeper.try_recv().kind, Recv::Kind::Closed);
}

TEST(BroadcastQueue, ACoroutineWaitThatLosesASelectTakesNothing) {
    asio::io_context ctx;
    BroadcastSender<int> tx(8);
    auto rx = tx.subscribe();
    bool done = false;
    // co_spawn gets the lambda itself, not the result of calling it, so the captures live as long
    // as the coroutine. The captured locals outlast ctx.run().
    asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(ctx, 10ms);
            auto which = co_await (rx.async_wait() || timer.async_wait(asio::use_awaitable));
            // The index names the side that finished first: 1 is the timer, as nothing has been
            // sent. The losing wait is cancelled, and must leave the receiver usable.
            EXPECT_EQ(which.index(), 1u);
            tx.send(1);
            tx.send(2);
            // Ready at once: the wait completes, and still takes nothing.
            timer.expires_after(10s);
            which = co_await (rx.async_wait() || timer.async_wait(asio::use_awaitable));
            EXPECT_EQ(which.index(), 0u);
            // Reading 1 and then 2 shows that neither the cancelled wait nor the completed one
            // used up an entry.
            auto r = co_await rx.recv();
            EXPECT_EQ(r.item, 1);
            r = co_await rx.recv();
            EXPECT_EQ(r.item, 2);
            done = true;
        },
        [](std::exception_ptr e) {
            // Rethrown here, an exception from the coroutine comes out of ctx.run() and fails the
            // test instead of being lost.
            if (e) std::rethrow_exception(e);
        });
    ctx.run();
    // run() also returns when no work is left, so this flag proves that the coroutine reached its
    // end and its checks ran.
    EXPECT_TRUE(done);
}

TEST(BroadcastQueue, ACoroutineWaitIsWokenByASendFromAnotherThread) {
    asio::io_context ctx;
    BroadcastSender<int> tx(8);
    auto rx = tx.subscribe();
    std::optional<Recv> got;
    asio::co_spawn(
        ctx, [&]() -> asio::awaitable<void> { got = co_await rx.recv(); },
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    std::thread sender([&] {
        std::this_thread::sleep_for(20ms);
        tx.send(5);
    });
    // The pending recv has to keep run() going until the other thread sends. If run() returned
    // early, `got` would be empty and the assertion below would fail.
    ctx.run();
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->item, 5);
}

}  // namespace
}  // namespace qm::terminal
