/*
 * Checks the snapshot that joins configuration, server, identity, pairing code, devices and
 * sessions into one status, and the JSON made from it. The fixture fills in by hand what a
 * switch-on would leave, and start_pairing then builds its link from those parts. Clearing or
 * poisoning single parts shows which fields depend on them. The LAN tests run in a child process
 * with a network namespace of its own, so the machine's real routes do not matter.
 */
#include "remote/status/remote_status.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>

#include "common/base64.hpp"
#include "remote/byte_text.hpp"
#include "remote/crypto/identity.hpp"
#include "remote/pairing/pairing_commands.hpp"
#include "remote/remote_state.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/status_changes.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using testing::FakeClock;
using testing::FakeEvents;
using testing::TempDir;

class StatusTest : public ::testing::Test {
protected:
    // Pins the host name in the status, so the expected JSON can be written out in full on any
    // machine. The variable belongs to the whole process, hence its removal after each test.
    void SetUp() override { ::setenv("COMPUTERNAME", "DESKTOP-AB12", 1); }
    void TearDown() override { ::unsetenv("COMPUTERNAME"); }

    // What a switch-on leaves behind: an identity and a running server.
    void switch_on(BindMode bind, const char* address, std::uint16_t port) {
        auto id = load_or_create_identity(tmp.path());
        ASSERT_TRUE(id.ok());
        // Kept in the fixture as well, so a test can work out the fingerprint it expects.
        identity = *id;
        *state.identity.lock() = identity;
        *state.config.lock() = RemoteConfig{bind, 8765, false};
        // The server gets the port passed in while the configuration keeps 8765, which lets a test
        // see which of the two a field was taken from.
        state.server.lock()->emplace().address = {make_address(address), port};
    }

    TempDir tmp;
    FakeClock clock;
    // Has to stay below tmp and clock: members are built in this order and destroyed in reverse,
    // so the folder and the clock exist for as long as the state does.
    RemoteState state{tmp.path(), clock.tuning()};
    FakeEvents events;
    std::shared_ptr<const TlsIdentity> identity;
};

TEST_F(StatusTest, ExactJsonBeforeTheFirstSwitchOn) {
    EXPECT_EQ(remote_status_json(remote_status_snapshot(state)),
              R"({"enabled":false,"bind":"lan","allowResize":true,"port":8765,"host":null,"hostName":"DESKTOP-AB12",)"
              R"("fingerprint":null,"sessions":[],"devices":[],"pairing":null})");
}

TEST_F(StatusTest, PairingCountsDownAndDisappears) {
    switch_on(BindMode::Loopback, "127.0.0.1", 9000);
    auto started = start_pairing(events, state);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(started->pairing);
    const std::string code = started->pairing->code;
    EXPECT_EQ(started->pairing->secondsLeft, 120u);
    EXPECT_EQ(started->pairing->payload, "quillmere://pair?h=127.0.0.1&p=9000&f=" +
                                             base64url_encode(identity->fingerprint) + "&c=" + code + "&v=1");
    EXPECT_EQ(started->fingerprint, fingerprint_text(identity->fingerprint));
    // 32 bytes as two digits each, with a separator between neighbours: 64 + 31 = 95.
    EXPECT_EQ(started->fingerprint->size(), 95u);

    // Leaves 119.6 s, shown as 119, so the count rounds down. After 119 more steps of one second,
    // 0.6 s remain: the count reads 0 while the pairing is still offered.
    clock.advance(400ms);
    for (std::uint64_t left = 119;; --left) {
        auto status = remote_status_snapshot(state);
        ASSERT_TRUE(status.pairing) << left;
        EXPECT_EQ(status.pairing->secondsLeft, left);
        EXPECT_EQ(status.pairing->code, code);
        // The counter is unsigned, so the loop has to stop here, before the decrement would wrap
        // round.
        if (left == 0) break;
        clock.advance(1s);
    }
    clock.advance(600ms);  // 120 s since the start
    // The end is exclusive: with exactly 120 s gone, the pairing is no longer there.
    EXPECT_FALSE(remote_status_snapshot(state).pairing);
    EXPECT_TRUE(remote_status_json(remote_status_snapshot(state)).ends_with(R"(,"pairing":null})"));
}

TEST_F(StatusTest, LinkCarriesTheBoundPortNotTheConfiguredOne) {
    switch_on(BindMode::Loopback, "127.0.0.1", 43123);
    auto started = start_pairing(events, state);
    ASSERT_TRUE(started.ok() && started->pairing);
    EXPECT_EQ(started->port, 43123);
    // The closing ampersand is part of the search, so the start of a longer number would not
    // match.
    EXPECT_NE(started->pairing->payload.find("&p=43123&"), std::string::npos);
}

TEST_F(StatusTest, FingerprintKeptAfterSwitchingOff) {
    switch_on(BindMode::Loopback, "127.0.0.1", 9000);
    ASSERT_TRUE(start_pairing(events, state).ok());
    // Only the server goes; identity, configuration and pairing code stay stored. That separates
    // the fields that need a running server from those that do not.
    state.server.lock()->reset();
    auto status = remote_status_snapshot(state);
    EXPECT_FALSE(status.enabled);
    EXPECT_EQ(status.host, std::nullopt);
    // Without a server the port falls back from the bound 9000 to the configured 8765.
    EXPECT_EQ(status.port, 8765);
    EXPECT_FALSE(status.allowResize);
    EXPECT_EQ(status.fingerprint, fingerprint_text(identity->fingerprint));
    // The code is still stored, but an off server offers no link to it.
    EXPECT_FALSE(status.pairing);
}

TEST_F(StatusTest, LanServerWithoutARouteIsDialledAtItsBoundAddress) {
    // unshare changes the network of the process that calls it, so it happens in a child, which
    // sends its finding back as text to be judged here.
    auto host = test::in_child([this] {
        // A new network namespace holds just a loopback interface that is down, so there is no
        // default route to take an address from.
        if (::unshare(CLONE_NEWNET) != 0) return std::string("skip");
        switch_on(BindMode::Lan, "0.0.0.0", 8765);
        auto started = start_pairing(events, state);
        if (!started.ok() || !started->pairing) return std::string("no pairing");
        // 36 characters reach exactly to the end of "&f=", which leaves out the fingerprint and
        // the code, as both vary from run to run.
        return *started->host + " " + started->pairing->payload.substr(0, 36);
    });
    ASSERT_TRUE(host);
    if (*host == "skip") GTEST_SKIP() << "no permission to make a network namespace";
    EXPECT_EQ(*host, "0.0.0.0 quillmere://pair?h=0.0.0.0&p=8765&f=");
}

TEST_F(StatusTest, LanServerIsDialledAtTheDefaultRoutesAddress) {
    auto host = test::in_child([this] {
        if (::unshare(CLONE_NEWNET) != 0 ||
            std::system("ip link add qmv0 type veth peer name qmv1 && ip addr add 10.77.4.2/24 dev qmv0 && "
                        "ip link set qmv0 up && ip link set qmv1 up && ip route add default via 10.77.4.1") != 0)
            return std::string("skip");
        switch_on(BindMode::Lan, "0.0.0.0", 8765);
        return remote_status_snapshot(state).host.value_or("none");
    });
    ASSERT_TRUE(host);
    if (*host == "skip") GTEST_SKIP() << "cannot make a veth pair in a network namespace";
    EXPECT_EQ(*host, "10.77.4.2");
}

TEST_F(StatusTest, DevicesNewestFirstWithoutTheirHashes) {
    {
        // The inner block releases the registry before the snapshot is taken, as the snapshot has
        // to lock it as well.
        auto registry = state.device_registry.lock();
        registry->path = "devices.json";  // loaded, as by a switch-on
        // Both numbers rank the devices b, c, a, which is neither the order of their ids nor the
        // order of insertion, so the list passes only if it was sorted.
        registry->devices["dev-a"] = Device{"dev-a", "A", "ios", std::string(64, 'a'), 100, 150};
        registry->devices["dev-b"] = Device{"dev-b", "B", "android", std::string(64, 'b'), 300, 300};
        registry->devices["dev-c"] = Device{"dev-c", "C", "android", std::string(64, 'c'), 200, 250};
    }
    auto status = remote_status_snapshot(state);
    ASSERT_EQ(status.devices.size(), 3u);
    EXPECT_EQ(status.devices[0].id, "dev-b");
    EXPECT_EQ(status.devices[1].id, "dev-c");
    EXPECT_EQ(status.devices[2].id, "dev-a");
    std::string json = remote_status_json(status);
    EXPECT_NE(json.find(R"("devices":[{"id":"dev-b","name":"B","platform":"android","pairedAt":300,"lastSeen":300},)"),
              std::string::npos);
    // Such a run of 64 letters exists only in the stored hash of dev-a, so finding none shows that
    // it stayed out of the text.
    EXPECT_EQ(json.find(std::string(64, 'a')), std::string::npos);
}

TEST_F(StatusTest, PoisonedPartsReadAsAbsentOrEmpty) {
    switch_on(BindMode::Loopback, "127.0.0.1", 9000);
    ASSERT_TRUE(start_pairing(events, state).ok());
    register_session(events, state, NewSession{"dev-a", "A", "192.168.1.20", 1, 1000});
    state.device_registry.lock()->devices["dev-a"] = Device{"dev-a", "A", "ios", "", 1, 1};
    // Proves the device was listed beforehand, so the empty list further down is the work of the
    // poisoned lock.
    ASSERT_EQ(remote_status_snapshot(state).devices.size(), 1u);

    state.identity.poison_for_test();
    state.device_registry.poison_for_test();
    state.sessions.poison_for_test();
    auto status = remote_status_snapshot(state);
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.fingerprint, std::nullopt);
    // The pairing part itself is not poisoned, but its link carries the fingerprint, and without a
    // readable identity there is none to put in.
    EXPECT_FALSE(status.pairing);
    EXPECT_TRUE(status.devices.empty());
    EXPECT_TRUE(status.sessions.empty());
}

}  // namespace
}  // namespace qm::remote
