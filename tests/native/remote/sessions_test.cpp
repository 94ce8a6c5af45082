/*
 * Follows sessions from registration to their end and checks the effects side by side: the list in
 * the state, the lines in audit.log, the remote-status-changed events and the close signal given
 * to the caller. A disconnect drops the entry and raises the signal; the session then winds down
 * and reports through end_session. The rate limit tests count attempts per address, with time
 * taken from the fake clock or passed in directly. Poisoned locks show what each call does when
 * its part cannot be read.
 */
#include "remote/sessions/sessions.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "remote/status/remote_status.hpp"
#include "remote/status/status_changes.hpp"
#include "remote_fixture.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using testing::FakeClock;
using testing::FakeEvents;
using testing::read_lines;
using testing::TempDir;

class SessionsTest : public ::testing::Test {
protected:
    // Builds the device from a short tag: "a" with id 1 becomes dev-a, "Phone a", session 1.
    // Address and connection time are the same for all, so expected texts can be written out. The
    // returned signal is the one raised when that session is closed.
    std::shared_ptr<async::CloseSignal> connect(const std::string& device, std::uint64_t id) {
        return register_session(events, state, NewSession{"dev-" + device, "Phone " + device, "192.168.1.20", id, 1000});
    }
    std::vector<std::string> audit() { return read_lines(tmp / "audit.log"); }
    // Skips the first lines, so a test can look at just what its later steps wrote.
    std::vector<std::string> audit_tail(std::size_t from) {
        auto lines = audit();
        std::vector<std::string> out;
        // The time and its separator take up 21 characters; substr would throw on a line shorter
        // than that.
        for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].substr(21));  // drop the time
        return out;
    }

    TempDir tmp;
    FakeClock clock;
    RemoteState state{tmp.path(), clock.tuning()};
    FakeEvents events;
};

TEST_F(SessionsTest, RegisteredSessionsAreListedInConnectionOrderAndAudited) {
    connect("a", 1);
    connect("b", 2);
    connect("c", 3);
    EXPECT_EQ(session_count(state), 3u);
    auto infos = remote_status_snapshot(state).sessions;
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0], (SessionInfo{1, "dev-a", "Phone a", "192.168.1.20", 1000}));
    EXPECT_EQ(infos[2].id, 3u);
    EXPECT_EQ(audit_tail(0), (std::vector<std::string>{"connect\tPhone a (dev-a) from 192.168.1.20",
                                                       "connect\tPhone b (dev-b) from 192.168.1.20",
                                                       "connect\tPhone c (dev-c) from 192.168.1.20"}));
    ASSERT_EQ(events.count("remote-status-changed"), 3u);
    // The last event already shows all three sessions.
    EXPECT_NE(events.sent().back().payload.find("\"sessions\":[{\"id\":1,\"deviceId\":\"dev-a\",\"deviceName\":"
                                                "\"Phone a\",\"address\":\"192.168.1.20\",\"connectedAt\":1000},"),
              std::string::npos);
}

TEST_F(SessionsTest, DesktopDisconnectOfALiveSessionWritesTwoIdenticalLines) {
    auto close_a = connect("a", 1);
    auto close_b = connect("b", 2);
    auto status = disconnect_session(events, state, 1);
    ASSERT_TRUE(status);
    EXPECT_TRUE(close_a->is_raised());
    EXPECT_FALSE(close_b->is_raised());
    // The entry goes at once, without waiting for the connection to wind down, so the returned
    // status already lists just session 2.
    ASSERT_EQ(status->sessions.size(), 1u);
    EXPECT_EQ(status->sessions[0].id, 2u);

    // The closed session ends by itself and reports its end.
    end_session(events, state, 1);
    EXPECT_EQ(audit_tail(2), (std::vector<std::string>{"disconnect\tsession=1", "disconnect\tsession=1"}));
    // Two registrations, the disconnect and the session's own end make four. The last is announced
    // although the entry had already gone.
    EXPECT_EQ(events.count("remote-status-changed"), 4u);
    EXPECT_EQ(session_count(state), 1u);
}

TEST_F(SessionsTest, DisconnectOfAnUnknownIdSucceedsWithOneLine) {
    connect("a", 1);
    // An unknown id is no error: the attempt is still logged and announced, and the one live
    // session stays.
    auto status = disconnect_session(events, state, 99);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->sessions.size(), 1u);
    EXPECT_EQ(audit_tail(1), (std::vector<std::string>{"disconnect\tsession=99"}));
    EXPECT_EQ(events.count("remote-status-changed"), 2u);
}

TEST_F(SessionsTest, ASessionClosedBeforeItWaitsStillEnds) {
    auto close = connect("a", 1);
    // Raises the signal before anything waits on it. The signal has to stay raised: a wake-up that
    // reached only those already waiting would be lost, and the session would hang.
    ASSERT_TRUE(disconnect_session(events, state, 1));
    boost::asio::io_context ctx;
    bool ended = false;
    // Kept in a variable because the coroutine reaches its captures through the lambda object,
    // which must live until the run is over.
    auto session = [&]() -> boost::asio::awaitable<void> {
        co_await close->async_wait();
        ended = true;
    };
    boost::asio::co_spawn(ctx, session(), boost::asio::detached);
    // Returns as soon as no work is left, so the five seconds pass only if the session hangs.
    ctx.run_for(5s);
    EXPECT_TRUE(ended);
}

TEST_F(SessionsTest, PoisonedSessionsLock) {
    state.sessions.poison_for_test();
    auto close = connect("a", 1);
    EXPECT_NE(close, nullptr);  // registration still hands out a signal...
    EXPECT_EQ(session_count(state), 0u);  // ...but lists nothing
    end_session(events, state, 1);
    // Fails before it logs or announces anything. The two lines and two events counted below
    // therefore come from connect and end_session, which carry on despite the poisoned lock.
    auto status = disconnect_session(events, state, 1);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().display(), "state lock poisoned");
    EXPECT_EQ(audit_tail(0), (std::vector<std::string>{"connect\tPhone a (dev-a) from 192.168.1.20",
                                                       "disconnect\tsession=1"}));
    EXPECT_EQ(events.count("remote-status-changed"), 2u);
    EXPECT_TRUE(remote_status_snapshot(state).sessions.empty());
}

TEST_F(SessionsTest, CloseSessionsPicksByDevice) {
    auto a1 = connect("a", 1);
    auto b = connect("b", 2);
    auto a2 = connect("a", 3);
    // Session 2 sits between the two matches, so this also shows that removing an entry does not
    // disturb the ones after it. The result is the number of sessions closed.
    auto closed = close_sessions(state, [](const ActiveSession& s) { return s.device_id == "dev-a"; });
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, 2u);
    EXPECT_TRUE(a1->is_raised());
    EXPECT_TRUE(a2->is_raised());
    EXPECT_FALSE(b->is_raised());
    EXPECT_EQ(session_count(state), 1u);
}

TEST(RateLimit, TenAttemptsPerAddressInA60SecondWindow) {
    FakeClock clock;
    RemoteState state(std::nullopt, clock.tuning());
    const auto phone = make_address("192.168.1.20");
    const auto other = make_address("fe80::1");
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(check_rate_limit(state, phone)) << "attempt " << i + 1;
    EXPECT_FALSE(check_rate_limit(state, phone));
    EXPECT_TRUE(check_rate_limit(state, other));  // counted separately

    // The window is fixed to the first attempt: the refused one just before, and the one at 59.999
    // s, do not put off its end.
    clock.advance(59'999ms);
    EXPECT_FALSE(check_rate_limit(state, phone));  // the window did not move
    clock.advance(1ms);
    // 60 s after the first attempt: a fresh window with a fresh count.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(check_rate_limit(state, phone)) << "attempt " << i + 1;
    EXPECT_FALSE(check_rate_limit(state, phone));
}

TEST(RateLimit, OldWindowsOfEveryAddressAreForgotten) {
    using std::chrono::steady_clock;
    // Used without a RemoteState, since check takes the time as an argument and the test can pass
    // any instant.
    RateLimiter limiter;
    const steady_clock::time_point t0{};
    // Opens 100 windows, one per address, at 0 to 99 ms.
    for (int i = 0; i < 100; ++i)
        limiter.check(make_address("10.0.0." + std::to_string(i)), t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(limiter.tracked(), 100u);
    limiter.check(make_address("10.0.1.1"), t0 + 60'050ms);  // windows opened before 50 ms are over
    // At 60,050 ms the windows opened at 0 to 50 ms are at least 60 s old, so 51 go. The 49 left
    // and the one just opened make 50. Any call clears out old windows, whichever address it is
    // for, which keeps the table from growing with addresses that do not return.
    EXPECT_EQ(limiter.tracked(), 50u);
    EXPECT_TRUE(limiter.check(make_address("10.0.0.0"), t0 + 60'050ms));
}

TEST(RateLimit, APoisonedLimiterRefusesEveryone) {
    FakeClock clock;
    RemoteState state(std::nullopt, clock.tuning());
    state.rate_limiter.poison_for_test();
    // This is the first attempt from its address and would normally pass; when the counts cannot
    // be relied on, the answer is a refusal.
    EXPECT_FALSE(check_rate_limit(state, make_address("127.0.0.1")));
}

}  // namespace
}  // namespace qm::remote
