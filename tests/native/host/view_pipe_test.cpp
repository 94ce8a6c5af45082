#include "host/view_pipe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace qm::host {
namespace {

using port::SendStatus;
using namespace std::chrono_literals;

// A page the test runs by hand: posted tasks wait until drained, scripts until
// the test says they have run.
struct FakePage {
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<std::string, std::function<void()>>> scripts;

    ViewPipe::PageLink link() {
        return {[this](std::function<void()> task) { tasks.push_back(std::move(task)); },
                [this](std::string script, std::function<void()> done) {
                    scripts.emplace_back(std::move(script), std::move(done));
                }};
    }
    void run_main_loop() {
        auto now = std::move(tasks);
        tasks.clear();
        for (auto& task : now) task();
    }
    void finish_scripts() {
        auto now = std::move(scripts);
        scripts.clear();
        for (auto& [script, done] : now) done();
    }
};

class ViewPipeTest : public ::testing::Test {
protected:
    // Fills the pipe up to its allowance with byte messages and has the page run
    // the scripts carrying them: what the page then holds.
    std::size_t fill() {
        while (push(64 * 1024, ViewPipe::Kind::Bytes) == SendStatus::Sent) {
        }
        page.run_main_loop();
        page.finish_scripts();
        return pipe->allowance();
    }

    SendStatus push(std::size_t size, ViewPipe::Kind kind, bool bounded = true, std::uint64_t generation = 1) {
        return pipe->push(7, generation, next_index, kind, std::string(size, 'x'), bounded);
    }

    FakePage page;
    std::chrono::steady_clock::time_point now{};
    std::shared_ptr<ViewPipe> pipe = std::make_shared<ViewPipe>(page.link(), [this] { return now; });
    std::uint64_t next_index = 0;
};

// A page whose rate is not known yet gets the least allowance.
constexpr std::size_t kHalf = ViewPipe::kMinAllowance / 2;

TEST_F(ViewPipeTest, BulkSendersAreRefusedAtTheBoundOthersNever) {
    EXPECT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_TRUE(pipe->has_room(1));
    EXPECT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_FALSE(pipe->has_room(1));
    EXPECT_EQ(push(1, ViewPipe::Kind::Bytes), SendStatus::Full);
    EXPECT_EQ(push(1, ViewPipe::Kind::Json), SendStatus::Full);
    // The main thread and the runtime never wait: an unbounded send goes over.
    EXPECT_EQ(push(1, ViewPipe::Kind::Json, false), SendStatus::Sent);
    // Refused messages take no index: the page sees no gap.
    EXPECT_EQ(next_index, 3u);
}

TEST_F(ViewPipeTest, JsonCountsUntilItsScriptRanBytesUntilAcknowledged) {
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Json), SendStatus::Sent);
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    ASSERT_FALSE(page.scripts.empty());
    EXPECT_FALSE(pipe->has_room(1));

    page.finish_scripts();
    EXPECT_TRUE(pipe->has_room(1));
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_FALSE(pipe->has_room(1)) << "the first bytes are still held by the page";

    pipe->acknowledge(kHalf);
    EXPECT_TRUE(pipe->has_room(1));
}

TEST_F(ViewPipeTest, APageCannotAcknowledgeMoreThanItWasGiven) {
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    page.finish_scripts();
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);  // queued, not yet given
    pipe->acknowledge(ViewPipe::kBound * 4);
    // Only what the page was given is freed; the queued half still counts.
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_FALSE(pipe->has_room(1));
}

TEST_F(ViewPipeTest, ANewPageClosesTheOldPagesChannelsAndFreesWhatItHeld) {
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    page.finish_scripts();  // held until acknowledged, which the old page never will
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Json), SendStatus::Sent);  // still queued
    ASSERT_FALSE(pipe->has_room(1));

    pipe->new_page();
    EXPECT_EQ(pipe->generation(), 2u);
    EXPECT_FALSE(pipe->is_open(1));
    EXPECT_EQ(push(1, ViewPipe::Kind::Json, false, 1), SendStatus::Closed);
    EXPECT_FALSE(pipe->wait_for_room(1, 0ms));
    EXPECT_TRUE(pipe->has_room(2));

    // The message queued for the old page is never delivered to the new one.
    page.run_main_loop();
    EXPECT_TRUE(page.scripts.empty());
}

TEST_F(ViewPipeTest, AClosedPipeRefusesAndRunsNoScript) {
    ASSERT_EQ(push(10, ViewPipe::Kind::Json), SendStatus::Sent);
    pipe->close();
    page.run_main_loop();
    EXPECT_TRUE(page.scripts.empty());
    EXPECT_EQ(push(1, ViewPipe::Kind::Json, false), SendStatus::Closed);
    EXPECT_FALSE(pipe->is_open(1));
    EXPECT_FALSE(pipe->wait_for_room(1, 0ms));
}

TEST_F(ViewPipeTest, AWaitingSenderWakesWhenThePageAcknowledges) {
    ASSERT_EQ(push(ViewPipe::kMinAllowance, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    page.finish_scripts();
    auto waiter = std::async(std::launch::async, [&] { return pipe->wait_for_room(1, 30s); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    pipe->acknowledge(ViewPipe::kMinAllowance);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST_F(ViewPipeTest, OneDrainCarriesEveryMessageInOrderInScriptsOfBoundedSize) {
    const std::size_t big = ViewPipe::kScriptChunk / 2 + 1;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(push(big, i % 2 ? ViewPipe::Kind::Bytes : ViewPipe::Kind::Json, false), SendStatus::Sent);
    ASSERT_EQ(page.tasks.size(), 1u) << "one drain is scheduled however many messages arrive";
    page.run_main_loop();
    ASSERT_EQ(page.scripts.size(), 2u);
    std::string all;
    for (auto& [script, done] : page.scripts) all += script;
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        std::string mark = "{\"c\":7,\"i\":" + std::to_string(i) + (i % 2 ? ",\"b\":\"" : ",\"j\":");
        std::size_t found = all.find(mark, at);
        ASSERT_NE(found, std::string::npos) << "message " << i;
        at = found + mark.size();
    }
}

// A page that can draw `per_step` bytes every 10 ms, given all the pipe allows
// and acknowledging what it drew: the allowance settles at what it draws in
// kDrawingAhead (50 ms), within the least and the most, wherever it started.
TEST_F(ViewPipeTest, TheAllowanceFollowsWhatThePageDrawsInFiftyMilliseconds) {
    struct Case {
        std::size_t per_step;
        std::size_t expected;
    };
    for (Case c : {Case{10 * 1024, ViewPipe::kMinAllowance},  // slower than the least allows for
                   Case{100 * 1024, 500 * 1024},
                   Case{512 * 1024, 2560 * 1024},
                   Case{2 * 1024 * 1024, ViewPipe::kBound}}) {  // faster than the most allows for
        SCOPED_TRACE(c.per_step);
        page = FakePage{};
        pipe = std::make_shared<ViewPipe>(page.link(), [this] { return now; });
        for (int step = 0; step < 40; ++step) {
            fill();
            now += 10ms;
            pipe->acknowledge(c.per_step, 10ms);  // or all it holds, if less
        }
        EXPECT_NEAR(static_cast<double>(pipe->allowance()), static_cast<double>(c.expected), c.expected * 0.05);
        // Whatever it is, senders get no more than it.
        fill();
        EXPECT_FALSE(pipe->has_room(1));
    }
}

TEST_F(ViewPipeTest, ThePagesOwnTimeCountsNotTheRoundTrips) {
    // Twice: 64 KiB drawn in 10 ms, acknowledged 100 ms after it was sent.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
        page.run_main_loop();
        page.finish_scripts();
        now += 100ms;
        pipe->acknowledge(64 * 1024, 10ms);
    }
    // 128 KiB in 20 ms of drawing: 50 ms of it is 320 KiB.
    EXPECT_EQ(pipe->allowance(), 320u * 1024);
}

// A page that does not time itself: the time it held bytes counts.
TEST_F(ViewPipeTest, OnlyTheTimeThePageHoldsBytesCountsTowardsItsRate) {
    // Four times: 64 KiB drawn in 5 ms, then a second with nothing to draw.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
        page.run_main_loop();
        page.finish_scripts();
        now += 5ms;
        pipe->acknowledge(64 * 1024);
        now += 1s;
    }
    // 256 KiB in 20 ms of drawing: 50 ms of it is 640 KiB.
    EXPECT_EQ(pipe->allowance(), 640u * 1024);
}

TEST_F(ViewPipeTest, JsonMessagesAndQueuedBytesDoNotMakeThePageLookFaster) {
    // Scripts the page ran but whose bytes it still holds, and messages not yet
    // given to it: only acknowledged bytes over the time they were held count.
    ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    page.finish_scripts();
    ASSERT_EQ(push(32 * 1024, ViewPipe::Kind::Json), SendStatus::Sent);
    now += 10ms;
    page.run_main_loop();
    page.finish_scripts();
    now += 10ms;
    pipe->acknowledge(ViewPipe::kBound);  // more than it holds
    // 64 KiB in 20 ms: 160 KiB in 50 ms.
    EXPECT_EQ(pipe->allowance(), 160u * 1024);
}

}  // namespace
}  // namespace qm::host
