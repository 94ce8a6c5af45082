/*
 * Exercises the state shared by the remote-control parts: its defaults, how its separately locked
 * parts combine into a status, and its id counter. The tests write straight through the lock
 * guards where a real switch-on would, then read back through the public helpers. An optional
 * server being present is what makes the state count as enabled.
 */
#include "remote/remote_state.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/json_string.hpp"
#include "remote/host_info.hpp"
#include "remote/status/remote_status.hpp"
#include "remote_fixture.hpp"

namespace qm::remote {
namespace {

using testing::FakeClock;

TEST(RemoteState, StartsOffWithTheDefaultConfiguration) {
    FakeClock clock;
    RemoteState state(std::nullopt, clock.tuning());
    EXPECT_FALSE(is_remote_enabled(state));
    EXPECT_EQ(current_remote_config(state), (RemoteConfig{BindMode::Lan, 8765, true}));
    EXPECT_TRUE(state.pane_list_tx.current()->empty());
    // The host name differs between machines, so it is looked up and escaped here while the rest
    // of the text is fixed.
    EXPECT_EQ(remote_status_json(remote_status_snapshot(state)),
              R"({"enabled":false,"bind":"lan","allowResize":true,"port":8765,"host":null,"hostName":)" +
                  json_string(host_name()) + R"(,"fingerprint":null,"sessions":[],"devices":[],"pairing":null})");
}

TEST(RemoteState, PoisonedPartsReadAsDefaults) {
    FakeClock clock;
    RemoteState state(std::nullopt, clock.tuning());
    *state.config.lock() = RemoteConfig{BindMode::Loopback, 9000, false};
    // An emplaced server with nothing filled in is enough to count as enabled.
    state.server.lock()->emplace();
    EXPECT_TRUE(is_remote_enabled(state));
    EXPECT_EQ(current_remote_config(state).port, 9000);

    // The values stored above differ from the defaults, so the checks below can tell a fall-back
    // from an ordinary read.
    state.config.poison_for_test();
    state.server.poison_for_test();
    EXPECT_EQ(current_remote_config(state), RemoteConfig{});
    EXPECT_FALSE(is_remote_enabled(state));
    EXPECT_FALSE(remote_status_snapshot(state).enabled);

    auto guard = state.server.lock();
    EXPECT_EQ(poisoned_lock_error(guard).display(), "state lock poisoned");
    // The first guard is still in scope here, so poisoned_lock_error has to have let go of the
    // lock for this second lock() to get through.
    EXPECT_TRUE(state.server.lock().poisoned());  // released, and still poisoned
}

TEST(RemoteState, StatusWhileOnShowsTheBoundPort) {
    FakeClock clock;
    RemoteState state(std::nullopt, clock.tuning());
    *state.config.lock() = RemoteConfig{BindMode::Loopback, 0, true};
    // The configured port 0 lets the system pick one, so only the server's own address knows the
    // real number.
    state.server.lock()->emplace().address = {boost::asio::ip::make_address("127.0.0.1"), 43123};
    auto status = remote_status_snapshot(state);
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.port, 43123);
    EXPECT_EQ(status.host, "127.0.0.1");
    EXPECT_EQ(status.bind, BindMode::Loopback);
}

TEST(RemoteState, OneIdSequenceServesEveryKind) {
    FakeClock clock;
    RemoteState state(std::nullopt, clock.tuning());
    const auto session = state.next_id();
    const auto snapshot = state.next_id();
    const auto pairing = state.next_id();
    EXPECT_EQ(session, 1u);
    EXPECT_EQ(snapshot, 2u);
    EXPECT_EQ(pairing, 3u);

    // Each thread fills its own vector, and the outer one is sized before the threads start, so
    // the captured references stay valid and need no lock.
    std::vector<std::vector<std::uint64_t>> taken(4);
    std::vector<std::thread> threads;
    for (auto& ids : taken)
        threads.emplace_back([&state, &ids] {
            for (int i = 0; i < 10'000; ++i) ids.push_back(state.next_id());
        });
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> all;
    for (const auto& ids : taken) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // increasing within one taker
        all.insert(ids.begin(), ids.end());
    }
    // Four threads take 10,000 ids each; an id given out twice would shrink the set. Three were
    // taken before, so the smallest here is 4.
    EXPECT_EQ(all.size(), 40'000u);
    EXPECT_EQ(*all.begin(), 4u);
}

}  // namespace
}  // namespace qm::remote
