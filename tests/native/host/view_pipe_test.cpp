#include "host/view_pipe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace qm::host {
namespace {

using port::SendStatus;
using namespace std::chrono_literals;

// A page the test runs by hand: posted tasks wait until drained; its stream
// takes up to `room` bytes until the test makes more room.
struct FakePage {
    std::vector<std::function<void()>> tasks;
    std::string received;
    std::size_t room = SIZE_MAX;
    std::function<void()> ready;
    bool open = false;

    struct Stream final : PageStream {
        explicit Stream(FakePage& page) : page(page) { page.open = true; }
        ~Stream() override {
            page.open = false;
            page.ready = nullptr;
        }
        std::size_t write(std::string_view bytes) override {
            std::size_t n = std::min(bytes.size(), page.room);
            page.received.append(bytes.substr(0, n));
            page.room -= n;
            return n;
        }
        void when_writable(std::function<void()> ready) override { page.ready = std::move(ready); }
        FakePage& page;
    };

    ViewPipe::PageLink link() {
        return {[this](std::function<void()> task) { tasks.push_back(std::move(task)); }};
    }
    void run_main_loop() {
        auto now = std::move(tasks);
        tasks.clear();
        for (auto& task : now) task();
    }
    void make_room(std::size_t n) {
        room = n;
        if (auto r = std::exchange(ready, nullptr)) r();
    }

    struct Frame {
        std::uint64_t channel, index;
        char kind;
        std::string body;
    };
    static std::uint64_t word(const std::string& s, std::size_t at) {
        std::uint64_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
        return v;
    }
    // The frames received so far; a cut frame at the end is left out.
    std::vector<Frame> frames() const {
        std::vector<Frame> out;
        for (std::size_t at = 0; at + ViewPipe::kHeaderSize <= received.size();) {
            std::size_t size = word(received, at);
            if (at + ViewPipe::kHeaderSize + size > received.size()) break;
            out.push_back({word(received, at + 8) | word(received, at + 12) << 32,
                           word(received, at + 16) | word(received, at + 20) << 32,
                           static_cast<char>(word(received, at + 4)),
                           received.substr(at + ViewPipe::kHeaderSize, size)});
            at += ViewPipe::kHeaderSize + size;
        }
        return out;
    }
};

class ViewPipeTest : public ::testing::Test {
protected:
    SendStatus push(std::size_t size, ViewPipe::Kind kind, bool bounded = true, std::uint64_t generation = 1) {
        return pipe->push(7, generation, next_index, kind, std::string(size, 'x'), bounded);
    }
    void open_stream() { pipe->open_stream(std::make_unique<FakePage::Stream>(page)); }
    // Fills the pipe up to its allowance with byte messages and passes them on to
    // the page.
    void fill() {
        while (push(64 * 1024, ViewPipe::Kind::Bytes) == SendStatus::Sent) {
        }
        page.run_main_loop();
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
    EXPECT_EQ(push(ViewPipe::kSmallMessage + 1, ViewPipe::Kind::Bytes), SendStatus::Full);
    EXPECT_EQ(push(ViewPipe::kSmallMessage + 1, ViewPipe::Kind::Json), SendStatus::Full);
    // The main thread and the runtime never wait: an unbounded send goes over.
    EXPECT_EQ(push(ViewPipe::kSmallMessage + 1, ViewPipe::Kind::Json, false), SendStatus::Sent);
    // Refused messages take no index: the page sees no gap.
    EXPECT_EQ(next_index, 3u);
}

// A flood keeps the page full; the echo of a key typed into the pane beside it
// still goes: small messages pass a full page, as far as the reserve.
TEST_F(ViewPipeTest, SmallMessagesPassAFullPageAsFarAsTheReserve) {
    ASSERT_EQ(push(ViewPipe::kMinAllowance, ViewPipe::Kind::Bytes), SendStatus::Sent);
    ASSERT_FALSE(pipe->has_room(1));
    EXPECT_TRUE(pipe->has_room(1, 3));
    std::size_t taken = 0;
    while (push(ViewPipe::kSmallMessage, ViewPipe::Kind::Bytes) == SendStatus::Sent) taken += ViewPipe::kSmallMessage;
    EXPECT_EQ(taken, ViewPipe::kSmallReserve);
    EXPECT_FALSE(pipe->has_room(1, 1));
    EXPECT_EQ(push(1, ViewPipe::Kind::Json), SendStatus::Full);
}

TEST_F(ViewPipeTest, EveryMessageCountsUntilAcknowledged) {
    open_stream();
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Json), SendStatus::Sent);
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    ASSERT_EQ(page.frames().size(), 2u);
    EXPECT_FALSE(pipe->has_room(1)) << "passed on is not finished with";

    pipe->acknowledge(kHalf);
    EXPECT_TRUE(pipe->has_room(1));
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_FALSE(pipe->has_room(1));
    pipe->acknowledge(kHalf);
    EXPECT_TRUE(pipe->has_room(1));
}

TEST_F(ViewPipeTest, APageCannotAcknowledgeMoreThanItWasGiven) {
    open_stream();
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);  // queued, not yet given
    pipe->acknowledge(ViewPipe::kBound * 4);
    // Only what the page was given is freed; the queued half still counts.
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_FALSE(pipe->has_room(1));
}

TEST_F(ViewPipeTest, MessagesWaitForThePagesStreamThenFollowInOrder) {
    ASSERT_EQ(push(3, ViewPipe::Kind::Json), SendStatus::Sent);
    page.run_main_loop();
    EXPECT_TRUE(page.received.empty());
    // Nothing given yet: an acknowledgement frees nothing.
    pipe->acknowledge(3);
    ASSERT_EQ(push(ViewPipe::kBound - 3, ViewPipe::Kind::Bytes), SendStatus::Sent);
    EXPECT_FALSE(pipe->has_room(1));

    open_stream();
    page.run_main_loop();
    auto frames = page.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, 'j');
    EXPECT_EQ(frames[0].index, 0u);
    EXPECT_EQ(frames[1].kind, 'b');
    EXPECT_EQ(frames[1].index, 1u);
    EXPECT_EQ(frames[1].channel, 7u);
    EXPECT_EQ(frames[1].body.size(), ViewPipe::kBound - 3);
}

TEST_F(ViewPipeTest, AFullStreamTakesTheRestWhenWritable) {
    open_stream();
    page.room = 10;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pipe->push(1ull << 40, 1, next_index, ViewPipe::Kind::Bytes, std::string(1000, char('a' + i)), true), SendStatus::Sent);
    page.run_main_loop();
    EXPECT_EQ(page.received.size(), 10u);
    ASSERT_TRUE(page.ready) << "the pipe waits for room";
    page.make_room(500);
    EXPECT_EQ(page.received.size(), 510u);
    ASSERT_EQ(pipe->push(1ull << 40, 1, next_index, ViewPipe::Kind::Json, "[1]", true), SendStatus::Sent);
    page.run_main_loop();
    page.make_room(SIZE_MAX);
    auto frames = page.frames();
    ASSERT_EQ(frames.size(), 4u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].channel, 1ull << 40);
        EXPECT_EQ(frames[i].index, i);
        EXPECT_EQ(frames[i].body, std::string(1000, char('a' + i)));
    }
    EXPECT_EQ(frames[3].body, "[1]");
    EXPECT_EQ(page.received.size(), 4 * ViewPipe::kHeaderSize + 3003);
}

TEST_F(ViewPipeTest, ANewPageClosesTheOldPagesChannelsAndFreesWhatItHeld) {
    open_stream();
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();  // held until acknowledged, which the old page never will
    ASSERT_EQ(push(kHalf, ViewPipe::Kind::Json), SendStatus::Sent);  // still queued
    ASSERT_FALSE(pipe->has_room(1));

    pipe->new_page();
    EXPECT_FALSE(page.open) << "the old page's stream ends";
    EXPECT_EQ(pipe->generation(), 2u);
    EXPECT_FALSE(pipe->is_open(1));
    EXPECT_EQ(push(1, ViewPipe::Kind::Json, false, 1), SendStatus::Closed);
    EXPECT_FALSE(pipe->wait_for_room(1, 0ms));
    EXPECT_TRUE(pipe->has_room(2));

    // The message queued for the old page is never delivered to the new one.
    page.received.clear();
    open_stream();
    page.run_main_loop();
    EXPECT_TRUE(page.received.empty());
}

TEST_F(ViewPipeTest, AClosedPipeRefusesAndSendsNothing) {
    open_stream();
    page.room = 0;
    ASSERT_EQ(push(10, ViewPipe::Kind::Json), SendStatus::Sent);
    page.run_main_loop();
    ASSERT_EQ(push(10, ViewPipe::Kind::Json), SendStatus::Sent);
    pipe->close();
    EXPECT_FALSE(page.open);
    page.run_main_loop();
    EXPECT_TRUE(page.received.empty());
    EXPECT_EQ(push(1, ViewPipe::Kind::Json, false), SendStatus::Closed);
    EXPECT_FALSE(pipe->is_open(1));
    EXPECT_FALSE(pipe->wait_for_room(1, 0ms));
}

TEST_F(ViewPipeTest, AWaitingSenderWakesWhenThePageAcknowledges) {
    open_stream();
    ASSERT_EQ(push(ViewPipe::kBound, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    auto waiter = std::async(std::launch::async, [&] { return pipe->wait_for_room(1, 30s); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    pipe->acknowledge(ViewPipe::kBound);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST_F(ViewPipeTest, OneDrainCarriesEveryMessageInOrder) {
    open_stream();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(push(1000 + i, i % 2 ? ViewPipe::Kind::Bytes : ViewPipe::Kind::Json), SendStatus::Sent);
    ASSERT_EQ(page.tasks.size(), 1u) << "one drain is scheduled however many messages arrive";
    page.run_main_loop();
    auto frames = page.frames();
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].index, std::uint64_t(i));
        EXPECT_EQ(frames[i].kind, i % 2 ? 'b' : 'j');
        EXPECT_EQ(frames[i].body.size(), std::size_t(1000 + i));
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
        open_stream();
        for (int step = 0; step < 40; ++step) {
            fill();
            now += 10ms;
            pipe->acknowledge(c.per_step, 10ms);  // or all it holds, if less
            page.received.clear();
        }
        EXPECT_NEAR(static_cast<double>(pipe->allowance()), static_cast<double>(c.expected), c.expected * 0.05);
        // Whatever it is, senders get no more than it.
        fill();
        EXPECT_FALSE(pipe->has_room(1));
    }
}

TEST_F(ViewPipeTest, ThePagesOwnTimeCountsNotTheRoundTrips) {
    open_stream();
    // Twice: 64 KiB drawn in 10 ms, acknowledged 100 ms after it was sent; the
    // second time with more than the page holds.
    for (std::size_t acknowledged : {std::size_t{64 * 1024}, ViewPipe::kBound}) {
        ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
        page.run_main_loop();
        now += 100ms;
        pipe->acknowledge(acknowledged, 10ms);
    }
    // 128 KiB in 20 ms of drawing: 50 ms of it is 320 KiB.
    EXPECT_EQ(pipe->allowance(), 320u * 1024);
}

// Bytes a page gives back undrawn (their channel closed) free room at once but
// say nothing of how fast it draws.
TEST_F(ViewPipeTest, BytesGivenBackUndrawnLeaveTheRateAlone) {
    open_stream();
    ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
    ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    EXPECT_FALSE(pipe->has_room(1));
    // 64 KiB drawn in 20 ms; the other 64 KiB dropped along with it.
    pipe->acknowledge(128 * 1024, 20ms, 64 * 1024);
    EXPECT_TRUE(pipe->has_room(1));
    // 64 KiB in 20 ms of drawing: 50 ms of it is 160 KiB, not the 320 KiB that
    // counting the dropped bytes as drawn would give.
    fill();
    EXPECT_FALSE(pipe->has_room(1));
    pipe->acknowledge(ViewPipe::kBound, 0ms, ViewPipe::kBound);
    EXPECT_EQ(pipe->allowance(), 160u * 1024);
}

// A page that does not time itself: the time it held messages counts.
TEST_F(ViewPipeTest, OnlyTheTimeThePageHoldsMessagesCountsTowardsItsRate) {
    open_stream();
    // Four times: 64 KiB drawn in 5 ms, then a second with nothing to draw.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(push(64 * 1024, ViewPipe::Kind::Bytes), SendStatus::Sent);
        page.run_main_loop();
        now += 5ms;
        pipe->acknowledge(64 * 1024);
        now += 1s;
    }
    // 256 KiB in 20 ms of drawing: 50 ms of it is 640 KiB.
    EXPECT_EQ(pipe->allowance(), 640u * 1024);
}

}  // namespace
}  // namespace qm::host

namespace qm::host {
namespace {

// A stream whose reader has gone takes nothing more: what was given to it no
// longer counts against the page, and what follows waits for its next stream.
TEST(ViewPipeGone, AStreamWhoseReaderIsGoneFreesWhatItWasGiven) {
    struct Gone final : PageStream {
        std::size_t write(std::string_view) override { return kGone; }
        void when_writable(std::function<void()>) override {}
    };
    FakePage page;
    auto pipe = std::make_shared<ViewPipe>(page.link());
    pipe->open_stream(std::make_unique<Gone>());
    std::uint64_t index = 0;
    const std::uint64_t generation = pipe->generation();
    while (pipe->push(1, generation, index, ViewPipe::Kind::Bytes, std::string(64 * 1024, 'x'), true) ==
           SendStatus::Sent) {
    }
    EXPECT_FALSE(pipe->has_room(generation));
    page.run_main_loop();
    EXPECT_TRUE(pipe->has_room(generation)) << "nothing is held for a reader that is gone";
    ASSERT_EQ(pipe->push(1, generation, index, ViewPipe::Kind::Bytes, "later", true), SendStatus::Sent);
    page.run_main_loop();
    pipe->open_stream(std::make_unique<FakePage::Stream>(page));
    ASSERT_EQ(page.frames().size(), 1u);
    EXPECT_EQ(page.frames()[0].body, "later");
}

}  // namespace
}  // namespace qm::host
