/*
 * Drives the pairing commands a user triggers: starting, cancelling and answering a request, along
 * with the check of a typed code. The commands share one RemoteState, whose pairing slot holds the
 * current code and whose pending map links a request id to the session waiting for an answer.
 * Tests follow each command through to its status events and audit lines. Pairing has to be
 * switched on before a code can be started, whereas cancelling works either way.
 */
#include "remote/pairing/pairing_commands.hpp"

#include <gtest/gtest.h>

#include "remote/crypto/identity.hpp"
#include "remote/remote_state.hpp"
#include "remote/status/status_changes.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using testing::FakeClock;
using testing::FakeEvents;
using testing::read_lines;
using testing::TempDir;

class PairingCommands : public ::testing::Test {
protected:
    // Fills in the server, configuration and identity by hand, so that start_pairing finds remote
    // control enabled without a real server being started.
    void switch_on() {
        state.server.lock()->emplace().address = {make_address("127.0.0.1"), 9000};
        *state.config.lock() = RemoteConfig{BindMode::Loopback, 9000, true};
        auto id = load_or_create_identity(tmp.path());
        ASSERT_TRUE(id.ok());
        *state.identity.lock() = *id;
    }
    // Reads the slot under its lock and gives an empty string when there is no code.
    std::string code() {
        auto pairing = state.pairing.lock();
        return pairing->has_value() ? (*pairing)->code : "";
    }
    // The audit lines without their time stamps.
    std::vector<std::string> audit() {
        // The cut is 21 characters: 20 of time stamp and one separator.
        std::vector<std::string> out;
        for (const auto& line : read_lines(tmp / "audit.log")) out.push_back(line.substr(21));
        return out;
    }

    TempDir tmp;
    FakeClock clock;
    RemoteState state{tmp.path(), clock.tuning()};
    FakeEvents events;
};

TEST_F(PairingCommands, StartWhileOffFails) {
    auto r = start_pairing(events, state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "remote control: remote control is not enabled");
    EXPECT_EQ(code(), "");
    EXPECT_EQ(events.count("remote-status-changed"), 0u);
    // A refused start leaves no trace: no code, no event and no audit line.
    EXPECT_TRUE(audit().empty());
}

TEST_F(PairingCommands, StartShowsACodeAndRestartReplacesIt) {
    switch_on();
    auto first = start_pairing(events, state);
    ASSERT_TRUE(first.ok() && first->pairing);
    const std::string old_code = first->pairing->code;
    EXPECT_EQ(old_code, code());
    EXPECT_EQ(events.count("remote-status-changed"), 1u);
    EXPECT_NE(events.sent().back().payload.find("\"code\":\"" + old_code + "\""), std::string::npos);

    // One miss is recorded here so that the zero count after the restart proves a reset.
    EXPECT_EQ(check_pairing_code(state, "00000000"), PairingOutcome::WrongCode);
    // If the restart kept the old life, 90 seconds would be left instead of 120.
    clock.advance(30s);
    auto second = start_pairing(events, state);
    ASSERT_TRUE(second.ok() && second->pairing);
    EXPECT_EQ(second->pairing->secondsLeft, 120u);  // a new life
    // Codes are random, so this is asserted first; with two equal codes the old one would be
    // accepted below.
    ASSERT_NE(second->pairing->code, old_code);
    EXPECT_EQ((*state.pairing.lock())->failed_attempts, 0u);
    EXPECT_EQ(check_pairing_code(state, old_code), PairingOutcome::WrongCode);

    // Neither the code nor anything like it reaches the log.
    EXPECT_EQ(audit(), (std::vector<std::string>{"pairing_start\t", "pairing_start\t"}));
    EXPECT_EQ(testing::read_file(tmp / "audit.log").find(old_code), std::string::npos);
}

TEST_F(PairingCommands, ChecksWithTheInjectedClock) {
    switch_on();
    ASSERT_TRUE(start_pairing(events, state).ok());
    const std::string c = code();
    // Four misses leave the code in place and the fifth discards it, so even the right code then
    // finds nothing.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check_pairing_code(state, "wrong"), PairingOutcome::WrongCode);
    EXPECT_EQ(check_pairing_code(state, "wrong"), PairingOutcome::TooManyAttempts);
    EXPECT_EQ(check_pairing_code(state, c), PairingOutcome::NoCode);

    ASSERT_TRUE(start_pairing(events, state).ok());
    // 100 ms short of the 120-second life, so the code still counts.
    clock.advance(119900ms);
    std::string typed = code();
    // The cast matters because tolower is undefined for negative char values.
    for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Lower case with a dash after the fourth character, as someone might type it; both are
    // normalized before the comparison.
    EXPECT_EQ(check_pairing_code(state, typed.substr(0, 4) + "-" + typed.substr(4)), PairingOutcome::Accepted);
    EXPECT_EQ(check_pairing_code(state, typed), PairingOutcome::NoCode);

    ASSERT_TRUE(start_pairing(events, state).ok());
    const std::string late = code();
    // Exactly 120 seconds is already too late.
    clock.advance(120s);
    EXPECT_EQ(check_pairing_code(state, late), PairingOutcome::NoCode);
    EXPECT_EQ(code(), "");  // the expired code is discarded

    // A poisoned lock looks like a missing code to whoever typed it, while start and cancel report
    // the error.
    state.pairing.poison_for_test();
    EXPECT_EQ(check_pairing_code(state, late), PairingOutcome::NoCode);
    EXPECT_EQ(start_pairing(events, state).error().display(), "state lock poisoned");
    EXPECT_EQ(cancel_pairing(events, state).error().display(), "state lock poisoned");
}

TEST_F(PairingCommands, CancelWithOrWithoutACode) {
    // Cancelling while off succeeds and is still announced and logged, which accounts for the
    // first of the three events and audit lines below.
    auto off = cancel_pairing(events, state);
    ASSERT_TRUE(off.ok());
    switch_on();
    ASSERT_TRUE(start_pairing(events, state).ok());
    auto on = cancel_pairing(events, state);
    ASSERT_TRUE(on.ok());
    EXPECT_FALSE(on->pairing);
    EXPECT_EQ(code(), "");
    EXPECT_EQ(events.count("remote-status-changed"), 3u);
    EXPECT_EQ(audit(), (std::vector<std::string>{"pairing_cancel\t", "pairing_start\t", "pairing_cancel\t"}));
}

TEST_F(PairingCommands, RespondDeliversToTheWaitingSessionOnce) {
    // The sender goes into the pending map under the request id; the receiver plays the session
    // that waits.
    auto [tx, rx] = async::oneshot<bool>();
    const std::uint64_t id = state.next_id();
    state.pending_pairings.lock()->emplace(id, std::move(tx));

    respond_pairing(state, id, true);
    EXPECT_EQ(rx.try_take(), std::optional<bool>(true));
    // Answering removes the entry, so a second answer for the same id finds nobody.
    EXPECT_TRUE(state.pending_pairings.lock()->empty());

    respond_pairing(state, id, false);  // already answered
    respond_pairing(state, 42, true);   // nobody waits
    state.pending_pairings.poison_for_test();
    respond_pairing(state, 43, false);
    // Only the answer that decided something is logged.
    EXPECT_EQ(audit(), (std::vector<std::string>{"pairing_approve\trequest=" + std::to_string(id)}));
    EXPECT_EQ(events.count("remote-status-changed"), 0u);
}

TEST_F(PairingCommands, AnswerAfterTheSessionStoppedWaitingIsDropped) {
    auto [tx, rx] = async::oneshot<bool>();
    state.pending_pairings.lock()->emplace(7, std::move(tx));
    { auto gone = std::move(rx); }
    // The receiver was destroyed in the block above, so the approval reaches no one and is not
    // logged.
    respond_pairing(state, 7, true);
    EXPECT_TRUE(audit().empty());
}

}  // namespace
}  // namespace qm::remote
