// The small async primitives the remote-control server selects on. Every select
// here uses Asio's `||`, whose losing branch is cancelled: the tests check that
// such a cancelled wait neither takes nor breaks anything.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/bounded_queue.hpp"
#include "common/close_signal.hpp"
#include "common/latest_cell.hpp"
#include "common/oneshot.hpp"

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using qm::async::BoundedQueue;
using qm::async::CloseSignal;
using qm::async::LatestSender;

// Runs `coro` to its end on `ctx` with `threads` threads; rethrows its failure.
void run(asio::io_context& ctx, asio::awaitable<void> coro, int threads = 1) {
    std::exception_ptr failure;
    bool done = false;
    // Receives the coroutine's exception, or null on success. It refers to this function's locals,
    // which stay alive until the context has run out of work.
    auto finished = [&](std::exception_ptr e) {
        failure = e;
        done = true;
    };
    // The strand keeps the coroutine's own steps from overlapping even when several threads run
    // the context.
    asio::co_spawn(asio::make_strand(ctx), std::move(coro), finished);
    std::vector<std::thread> extra;
    // Counting starts at 1 because the calling thread runs the context too: threads = 4 starts
    // three more.
    for (int i = 1; i < threads; ++i) extra.emplace_back([&] { ctx.run(); });
    ctx.run();
    for (auto& t : extra) t.join();
    // The context also stops when the coroutine hangs with nothing pending, and then done is still
    // false.
    ASSERT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    // The timer lives in the coroutine frame, so it lasts as long as the wait. Even a zero
    // duration suspends and lets other handlers run.
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

TEST(CloseSignalTest, RaisedBeforeAnyWaitCompletesTheNextWaitAtOnce) {
    asio::io_context ctx;
    CloseSignal signal;
    signal.raise();
    signal.raise();  // a second raise is no error and changes nothing
    EXPECT_TRUE(signal.is_raised());
    run(ctx, [&]() -> asio::awaitable<void> {
        // The signal's side of the select ends it, not the ten seconds.
        auto which = co_await (signal.async_wait() || sleep_for(10s));
        // The index gives the winning side of the select, counted from the left: 0 is the signal,
        // 1 would be the timer.
        EXPECT_EQ(which.index(), 0u);
        // Latched: every later wait completes at once too.
        which = co_await (signal.async_wait() || sleep_for(10s));
        EXPECT_EQ(which.index(), 0u);
    }());
}

TEST(CloseSignalTest, RaisedFromAnotherThreadWakesAWaiterInsideASelect) {
    asio::io_context ctx;
    CloseSignal signal;
    std::atomic<bool> waiting{false};
    std::thread raiser([&] {
        while (!waiting) std::this_thread::sleep_for(1ms);
        // The flag is set just before the select begins, so this pause gives the waiter time to be
        // really suspended when the signal comes.
        std::this_thread::sleep_for(20ms);
        signal.raise();
    });
    run(ctx, [&]() -> asio::awaitable<void> {
        waiting = true;
        // The signal stands on the right this time, so a win for it has index 1.
        auto which = co_await (sleep_for(60s) || signal.async_wait());
        EXPECT_EQ(which.index(), 1u);
    }());
    raiser.join();
}

TEST(CloseSignalTest, AWaitThatLostASelectLeavesTheSignalUsable) {
    asio::io_context ctx;
    CloseSignal signal;
    run(ctx, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            // Nothing raises the signal yet, so the timer wins each round and the signal's wait is
            // cancelled three times.
            auto which = co_await (signal.async_wait() || sleep_for(1ms));
            EXPECT_EQ(which.index(), 1u);
        }
        auto executor = co_await asio::this_coro::executor;
        auto raise = [&signal] { signal.raise(); };
        // Posted to the coroutine's own strand, the raise cannot run until the coroutine suspends
        // in the wait below, so it must wake a pending wait.
        asio::post(executor, raise);
        co_await signal.async_wait();
        EXPECT_TRUE(signal.is_raised());
    }());
}

TEST(BoundedQueueTest, CloseKeepsQueuedItemsAndRefusesNewOnes) {
    asio::io_context ctx;
    BoundedQueue<std::string> queue(4);
    std::string a = "a", b = "b", late = "late";
    ASSERT_EQ(queue.try_push(std::move(a)), BoundedQueue<std::string>::PushResult::Pushed);
    ASSERT_EQ(queue.try_push(std::move(b)), BoundedQueue<std::string>::PushResult::Pushed);
    queue.close();
    queue.close();
    EXPECT_EQ(queue.try_push(std::move(late)), BoundedQueue<std::string>::PushResult::Closed);
    EXPECT_EQ(late, "late");  // a refused item is left to the caller
    // Items queued before the close come out first, in order; an empty result then marks the end,
    // and a push reports false.
    run(ctx, [&]() -> asio::awaitable<void> {
        auto first = co_await queue.pop();
        auto second = co_await queue.pop();
        auto end = co_await queue.pop();
        EXPECT_EQ(first, std::optional<std::string>("a"));
        EXPECT_EQ(second, std::optional<std::string>("b"));
        EXPECT_EQ(end, std::nullopt);
        bool pushed = co_await queue.push("after close");
        EXPECT_FALSE(pushed);
    }());
}

TEST(BoundedQueueTest, AFullQueueRefusesATryPushAndAWaitingPushGetsRoomLater) {
    asio::io_context ctx;
    BoundedQueue<int> queue(2);
    int one = 1, two = 2, three = 3;
    queue.try_push(std::move(one));
    queue.try_push(std::move(two));
    EXPECT_EQ(queue.try_push(std::move(three)), BoundedQueue<int>::PushResult::Full);
    run(ctx, [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        auto drain_one = [&queue] { queue.try_pop(); };
        // The pop runs on the same strand, so it happens once the push below has suspended on the
        // full queue.
        asio::post(executor, drain_one);
        bool pushed = co_await queue.push(3);
        EXPECT_TRUE(pushed);
        // Item 1 went out and 3 came in, so the queue holds 2 and 3.
        EXPECT_EQ(queue.size(), 2u);
    }());
}

// The fault this guards against: a channel receive that loses a select and is
// cancelled takes the item with it, or leaves the channel unable to wake later.
TEST(BoundedQueueTest, AReadinessWaitCancelledInsideASelectLosesNothing) {
    asio::io_context ctx;
    BoundedQueue<int> queue(8);
    run(ctx, [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        int expected = 0;
        for (int round = 0; round < 200; ++round) {
            // An item and an expired timer complete in the same turn; either branch
            // may win, and the item must stay in the queue either way.
            asio::steady_timer expired(executor, std::chrono::steady_clock::now());
            int item = round;
            auto push = [&queue, item]() mutable { queue.try_push(std::move(item)); };
            // Even rounds deliver the item while the select is waiting; odd rounds have it queued
            // before the wait starts.
            if (round % 2 == 0) asio::post(executor, push);
            else queue.try_push(std::move(item));
            co_await (queue.async_wait_readable() || expired.async_wait(asio::use_awaitable));
            while (queue.size() == 0) co_await sleep_for(0ms);
            // If the timer won before a posted push ran, the loop above has waited for that push,
            // so an item is certain to be here.
            auto got = queue.try_pop();
            // Each round pushes its own number, so an item lost, doubled or out of order would not
            // match.
            EXPECT_EQ(got, std::optional<int>(expected));
            ++expected;
            // After losing, the queue still wakes a plain wait.
            co_await (queue.async_wait_readable() || sleep_for(1ms));
        }
        // After 200 rounds of cancelled waits, a plain wait with no timer to rescue it must still
        // be woken. The value -1 cannot be confused with the items 0 to 199.
        asio::post(executor, [&queue] {
            int last = -1;
            queue.try_push(std::move(last));
        });
        co_await queue.async_wait_readable();
        EXPECT_EQ(queue.try_pop(), std::optional<int>(-1));
    }());
}

// A producer waiting for room and a consumer that selects on the queue, the
// close signal and a fast timer (so that waits are cancelled constantly), on
// separate strands of a four-thread pool.
TEST(BoundedQueueTest, HundredThousandItemsThroughASelectDrivenConsumerArriveOnceInOrder) {
    constexpr int kItems = 100'000;
    asio::io_context ctx;
    // At most 256 of the 100,000 items fit at once, so the producer has to wait whenever the
    // consumer falls behind.
    auto queue = std::make_shared<BoundedQueue<int>>(256);
    auto stop = std::make_shared<CloseSignal>();
    // The consumer alone writes to this, and the checks read it after run() has joined its
    // threads, so it needs no lock.
    std::vector<int> received;
    received.reserve(kItems);
    std::exception_ptr producer_failure;

    auto producer = [queue]() -> asio::awaitable<void> {
        for (int i = 0; i < kItems; ++i) {
            // A push gives false once the queue is closed, and the producer then has no reason to
            // go on.
            if (!co_await queue->push(i)) co_return;
        }
        // Closing follows the last push; the consumer takes this as its sign to finish after
        // draining.
        queue->close();
    };
    auto producer_done = [&](std::exception_ptr e) { producer_failure = e; };
    asio::co_spawn(asio::make_strand(ctx), producer(), producer_done);

    auto consumer = [&, queue, stop]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer tick(executor);
        for (;;) {
            tick.expires_after(50us);
            auto which = co_await (queue->async_wait_readable() || stop->async_wait() ||
                                   tick.async_wait(asio::use_awaitable));
            // Index 1 is the stop signal. The readable wait (0) and the tick (2) both go on to
            // drain, so an item is picked up even when the timer wins.
            if (which.index() == 1) co_return;
            while (auto item = queue->try_pop()) received.push_back(*item);
            // The order of the two checks matters. Once closed, the queue takes no new items, so
            // an empty queue seen afterwards is final; asked the other way round, a last push and
            // the close could slip in between.
            if (queue->is_closed() && queue->size() == 0) co_return;
        }
    };
    std::thread second([&] {
        // Another thread raises the stop only if the consumer never finishes.
        for (int i = 0; i < 600 && !ctx.stopped(); ++i) std::this_thread::sleep_for(100ms);
        stop->raise();
    });
    run(ctx, consumer(), 4);
    stop->raise();
    second.join();
    ASSERT_FALSE(producer_failure);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kItems));
    // With the size known to be right, a match at each position proves that no item was lost,
    // repeated or moved.
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(received[i], i) << "at position " << i;
}

TEST(LatestCellTest, EverySendWakesAReceiverEvenWithAnIdenticalValue) {
    asio::io_context ctx;
    LatestSender<std::shared_ptr<const std::vector<int>>> tx(std::make_shared<const std::vector<int>>());
    auto rx = tx.subscribe();
    // A new receiver counts the value present at subscription as already seen.
    EXPECT_FALSE(rx.has_changed());
    auto same = std::make_shared<const std::vector<int>>(std::vector<int>{1, 2});
    run(ctx, [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        for (int round = 0; round < 3; ++round) {
            // The same pointer is sent in each of the three rounds, so a cell that compared old
            // and new values would miss the second and third.
            auto send_same = [&tx, same] { tx.send(same); };
            asio::post(executor, send_same);
            auto which = co_await (rx.async_wait_changed() || sleep_for(10s));
            EXPECT_EQ(which.index(), 0u);
            EXPECT_TRUE(rx.has_changed());
            EXPECT_EQ(*rx.borrow_and_update(), (std::vector<int>{1, 2}));
            EXPECT_FALSE(rx.has_changed());
        }
    }());
}

TEST(LatestCellTest, ReleasingTheSenderReportsClosedAfterTheLastValue) {
    asio::io_context ctx;
    auto tx = std::make_unique<LatestSender<int>>(0);
    auto rx = tx->subscribe();
    // Each receiver keeps its own view of what it has seen. This one never waits, and shows that
    // the last value outlives the sender.
    auto late = tx->subscribe();
    tx->send(7);
    tx.reset();
    run(ctx, [&]() -> asio::awaitable<void> {
        // The sender is already gone, but the unseen 7 comes first: the wait completes and the
        // value can still be read.
        co_await rx.async_wait_changed();
        EXPECT_TRUE(rx.has_changed());
        EXPECT_EQ(rx.borrow_and_update(), 7);
        // Nothing new, but the sender is gone: the wait completes and says closed.
        auto which = co_await (rx.async_wait_changed() || sleep_for(10s));
        EXPECT_EQ(which.index(), 0u);
        EXPECT_TRUE(rx.is_closed());
        EXPECT_FALSE(rx.has_changed());
        EXPECT_EQ(late.borrow(), 7);
    }());
}

TEST(OneShotTest, ASenderDroppedUnusedClosesTheReceiver) {
    asio::io_context ctx;
    auto channel = qm::async::oneshot<int>();
    auto& rx = channel.second;
    // Held by pointer so that the other thread can destroy the sender at a moment of its choosing,
    // while the receiver waits.
    auto holder = std::make_unique<qm::async::OneShotSender<int>>(std::move(channel.first));
    std::thread dropper([&] {
        std::this_thread::sleep_for(20ms);
        holder.reset();
    });
    run(ctx, [&]() -> asio::awaitable<void> {
        auto which = co_await (rx.async_wait() || sleep_for(10s));
        EXPECT_EQ(which.index(), 0u);
        EXPECT_TRUE(rx.is_closed());
        // The receive after closing returns at once with no value instead of waiting for one.
        auto value = co_await rx.recv();
        EXPECT_EQ(value, std::nullopt);
    }());
    dropper.join();
}

TEST(OneShotTest, TheValueCrossesThreadsAndASendToAGoneReceiverReportsIt) {
    asio::io_context ctx;
    auto channel = qm::async::oneshot<std::string>();
    auto& rx = channel.second;
    std::thread sender([tx = std::move(channel.first)]() mutable {
        std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(tx.send(std::string(100, 'x')));
        // A sender delivers one value; the second send is refused, although the receiver still
        // exists.
        EXPECT_FALSE(tx.send("twice"));
    });
    run(ctx, [&]() -> asio::awaitable<void> {
        // A lost select first: the value must still be there afterwards.
        co_await (rx.async_wait() || sleep_for(0ms));
        auto which = co_await (rx.async_wait() || sleep_for(10s));
        EXPECT_EQ(which.index(), 0u);
        // Taking moves the value out, so the second try finds nothing.
        EXPECT_EQ(rx.try_take(), std::optional<std::string>(std::string(100, 'x')));
        EXPECT_EQ(rx.try_take(), std::nullopt);
    }());
    sender.join();

    auto [tx2, rx2] = qm::async::oneshot<int>();
    EXPECT_FALSE(tx2.is_closed());
    { auto gone = std::move(rx2); }
    // The receiver was moved into the block above and died at its closing brace, which the sender
    // must notice without having sent anything.
    EXPECT_TRUE(tx2.is_closed());
    EXPECT_FALSE(tx2.send(1));
}

}  // namespace
