#include "files/fs_watch_debounce.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>

#include "common/json_parse.hpp"

namespace qm::files {
namespace {

using namespace std::chrono_literals;
using Clock = ChangeSource::Clock;

// A change channel on a clock of its own: strings arrive at given times, the
// sender goes at a given time, and waits move the clock instead of sleeping.
class ScriptedSource final : public ChangeSource {
public:
    struct Arrival {
        std::chrono::milliseconds at;
        std::string text;
        // When the receiving thread gets to look again (a thread held up by the
        // scheduler); at least `at`.
        std::chrono::milliseconds seen_at{0};
    };
    ScriptedSource(std::vector<Arrival> arrivals, std::optional<std::chrono::milliseconds> closed_at)
        : arrivals_(arrivals.begin(), arrivals.end()), closed_at_(closed_at) {}

    Clock::time_point now() const override { return start_ + now_; }
    Received recv() override { return take(std::chrono::milliseconds::max()); }
    Received recv_until(Clock::time_point deadline) override {
        return take(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start_));
    }

    std::chrono::milliseconds elapsed() const { return now_; }
    std::size_t unread() const { return arrivals_.size(); }

private:
    Received take(std::chrono::milliseconds deadline) {
        auto limit = std::max(now_, deadline);
        if (!arrivals_.empty() && arrivals_.front().at <= limit) {
            Arrival a = arrivals_.front();
            arrivals_.pop_front();
            now_ = std::max({now_, a.at, a.seen_at});
            return {Received::Status::Value, std::make_shared<const std::string>(a.text)};
        }
        if (closed_at_ && *closed_at_ <= limit) {
            now_ = std::max(now_, *closed_at_);
            return {Received::Status::Closed, nullptr};
        }
        // A wait without limit on a channel that never closes would hang.
        EXPECT_NE(deadline, std::chrono::milliseconds::max()) << "waiting forever";
        if (deadline == std::chrono::milliseconds::max()) return {Received::Status::Closed, nullptr};
        now_ = limit;
        return {Received::Status::Timeout, nullptr};
    }

    Clock::time_point start_ = Clock::now();
    std::chrono::milliseconds now_{0};
    std::deque<Arrival> arrivals_;
    std::optional<std::chrono::milliseconds> closed_at_;
};

// Records each batch with the scripted time it was sent at.
class BatchRecorder final : public port::Channel {
public:
    explicit BatchRecorder(const ScriptedSource& src, bool open = true) : src_(src), open_(open) {}
    bool send_json(std::string json) override {
        ++attempts;
        if (!open_) return false;
        std::multiset<std::string> batch;
        auto parsed = parse_json(json);
        for (const auto& v : parsed->as_array()) batch.insert(v.as_string());
        batches.push_back({src_.elapsed(), batch});
        return true;
    }
    bool send_bytes(std::span<const std::uint8_t>) override { return false; }
    port::SendStatus try_send_bytes(std::span<const std::uint8_t>) override { return port::SendStatus::Closed; }
    port::SendStatus try_send_json(std::string) override { return port::SendStatus::Closed; }
    bool wait_for_room(std::chrono::milliseconds) override { return open_; }
    bool closed() const override { return !open_; }

    std::vector<std::pair<std::chrono::milliseconds, std::multiset<std::string>>> batches;
    int attempts = 0;

private:
    const ScriptedSource& src_;
    bool open_;
};

using Batch = std::multiset<std::string>;

TEST(Debounce, OneBatchPerBurstEachStringOnce) {
    std::vector<ScriptedSource::Arrival> script;
    for (int i = 0; i < 50; ++i) script.push_back({std::chrono::milliseconds(i * 2), "/d" + std::to_string(i % 5)});
    script.push_back({300ms, "/d1"});
    ScriptedSource src(script, 1000ms);
    BatchRecorder ch(src);
    fs_watch_debounce_loop(src, ch);
    ASSERT_EQ(ch.batches.size(), 2u);
    EXPECT_EQ(ch.batches[0].first, 120ms);
    EXPECT_EQ(ch.batches[0].second, (Batch{"/d0", "/d1", "/d2", "/d3", "/d4"}));
    EXPECT_EQ(ch.batches[1].first, 420ms);
    EXPECT_EQ(ch.batches[1].second, Batch{"/d1"});
}

TEST(Debounce, DeadlineIsFixedByTheFirstString) {
    ScriptedSource src({{10ms, "a"}, {129ms, "b"}, {131ms, "c"}, {250ms, "d"}}, 1000ms);
    BatchRecorder ch(src);
    fs_watch_debounce_loop(src, ch);
    ASSERT_EQ(ch.batches.size(), 2u);
    EXPECT_EQ(ch.batches[0], std::make_pair(130ms, Batch{"a", "b"}));
    EXPECT_EQ(ch.batches[1], std::make_pair(251ms, Batch{"c", "d"}));
}

TEST(Debounce, AStringAlreadyWaitingIsTakenPastTheDeadline) {
    // The thread got to look only at 150 ms; "b" had been waiting since 125 ms.
    ScriptedSource src({{0ms, "a"}, {100ms, "x", 150ms}, {125ms, "b"}, {200ms, "c"}}, 1000ms);
    BatchRecorder ch(src);
    fs_watch_debounce_loop(src, ch);
    ASSERT_EQ(ch.batches.size(), 2u);
    EXPECT_EQ(ch.batches[0], std::make_pair(150ms, Batch{"a", "x", "b"}));
    EXPECT_EQ(ch.batches[1], std::make_pair(320ms, Batch{"c"}));
}

TEST(Debounce, ClosingDropsTheGatheringBatch) {
    // Closed before the deadline, and closed exactly at it: the channel is looked
    // at before the clock, so both drop the batch.
    for (auto closed : {50ms, 120ms}) {
        ScriptedSource src({{0ms, "a"}}, closed);
        BatchRecorder ch(src);
        fs_watch_debounce_loop(src, ch);
        EXPECT_EQ(ch.attempts, 0) << closed.count();
        EXPECT_EQ(src.elapsed(), closed);
    }
    ScriptedSource idle({}, 5ms);
    BatchRecorder ch(idle);
    fs_watch_debounce_loop(idle, ch);
    EXPECT_EQ(ch.attempts, 0);
}

TEST(Debounce, AFailedSendEndsTheLoop) {
    ScriptedSource src({{0ms, "a"}, {500ms, "b"}}, 1000ms);
    BatchRecorder ch(src, /*open=*/false);
    fs_watch_debounce_loop(src, ch);
    EXPECT_EQ(ch.attempts, 1);
    EXPECT_EQ(src.unread(), 1u);
}

TEST(Debounce, RealChannelEndsTheThreadWhenTheSenderGoes) {
    auto [tx, rx] = change_channel();
    auto sender = std::make_unique<ChangeSender>(std::move(tx));
    auto s = std::make_shared<const std::string>("/w");
    EXPECT_TRUE(sender->send(s));
    EXPECT_EQ(rx.recv_until(Clock::now() - 1s).value, s);  // waiting: taken whatever the clock says
    EXPECT_EQ(rx.recv_until(Clock::now() + 20ms).status, Received::Status::Timeout);
    EXPECT_TRUE(sender->send(s));
    sender.reset();
    EXPECT_EQ(rx.recv().status, Received::Status::Value);  // sent before the sender went
    EXPECT_EQ(rx.recv().status, Received::Status::Closed);
    EXPECT_EQ(rx.recv_until(Clock::now() + 1h).status, Received::Status::Closed);
}

}  // namespace
}  // namespace qm::files
