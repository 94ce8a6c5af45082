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
    SendStatus push(std::size_t size, ViewPipe::Kind kind, bool bounded = true, std::uint64_t generation = 1) {
        return pipe->push(7, generation, next_index, kind, std::string(size, 'x'), bounded);
    }

    FakePage page;
    std::shared_ptr<ViewPipe> pipe = std::make_shared<ViewPipe>(page.link());
    std::uint64_t next_index = 0;
};

constexpr std::size_t kHalf = ViewPipe::kBound / 2;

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
    ASSERT_EQ(push(ViewPipe::kBound, ViewPipe::Kind::Bytes), SendStatus::Sent);
    page.run_main_loop();
    page.finish_scripts();
    auto waiter = std::async(std::launch::async, [&] { return pipe->wait_for_room(1, 30s); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    pipe->acknowledge(ViewPipe::kBound);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST_F(ViewPipeTest, OneDrainCarriesEveryMessageInOrderInScriptsOfBoundedSize) {
    const std::size_t big = ViewPipe::kScriptChunk / 2 + 1;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(push(big, i % 2 ? ViewPipe::Kind::Bytes : ViewPipe::Kind::Json), SendStatus::Sent);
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

}  // namespace
}  // namespace qm::host
