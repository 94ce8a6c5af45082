/*
 * Exercises the life of a paired device: registration, login, listing, revocation and reload. The
 * tests compare three places that have to agree: the registry in memory, devices.json and the
 * audit log. Sessions are registered against a device's id, so a revocation can be seen closing
 * them through their close signals. The later tests cover a revocation that changes nothing, and
 * one whose save fails.
 */
#include "remote/devices/paired_devices.hpp"

#include <gtest/gtest.h>

#include "remote/devices/device_file.hpp"
#include "remote/remote_state.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/status_changes.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using testing::FakeClock;
using testing::FakeEvents;
using testing::read_file;
using testing::read_lines;
using testing::TempDir;
using test::write_text;

// Gives each test a new folder, a fake clock and a registry already loaded from that folder.
class PairedDevices : public ::testing::Test {
protected:
    // No devices.json has been written at this point, so the load also has to accept a folder
    // without one.
    void SetUp() override { ASSERT_TRUE(load_device_registry(state).ok()); }

    std::vector<std::string> audit() {
        std::vector<std::string> out;
        // Drops the 20 characters of a time stamp such as 2026-03-05T07:09:02Z and the separator
        // after it. A line shorter than 21 characters would make substr throw.
        for (const auto& line : read_lines(tmp / "audit.log")) out.push_back(line.substr(21));
        return out;
    }
    // Registers a session under the device's id and returns its close signal, which a test later
    // checks to see whether that session was told to end.
    std::shared_ptr<async::CloseSignal> connect(const Device& d, std::uint64_t id) {
        return register_session(events, state, NewSession{d.id, d.name, "192.168.1.20", id, 1000});
    }

    // The folder and the clock stay declared above state, which is built from both; members are
    // initialised in declaration order.
    TempDir tmp;
    FakeClock clock;  // 2026-03-05T07:09:02Z
    RemoteState state{tmp.path(), clock.tuning()};
    FakeEvents events;
};

TEST_F(PairedDevices, RegistrationIsSavedAndAuditedWithoutTheToken) {
    auto made = register_paired_device(state, "Pixel\t8", "android");
    ASSERT_TRUE(made.ok());
    // The tab is taken out of the name. Tabs separate the fields of an audit line, so one left in
    // would add a field.
    EXPECT_EQ(made->device.name, "Pixel8");
    // This is the fake clock's start, 07:09:02 on 5 March 2026, in Unix seconds.
    EXPECT_EQ(made->device.pairedAt, 1772694542u);
    EXPECT_EQ(read_file(tmp / "devices.json"), encode_devices({made->device}));
    EXPECT_EQ(audit(), std::vector<std::string>{"pair\tPixel8 (" + made->device.id + ")"});
    const std::string log = read_file(tmp / "audit.log");
    // Neither the token nor its stored hash may show up in the log.
    EXPECT_EQ(log.find(made->token), std::string::npos);
    EXPECT_EQ(log.find(made->device.tokenSha256), std::string::npos);
    EXPECT_EQ(events.count("remote-status-changed"), 0u);

    clock.advance(std::chrono::seconds(60));
    auto back = authenticate_device(state, made->device.id, made->token);
    ASSERT_TRUE(back);
    // 1772694542 plus the 60 seconds advanced: a login moves lastSeen to the current time.
    EXPECT_EQ(back->lastSeen, 1772694602u);
}

TEST_F(PairedDevices, DevicesAreListedAndRevokedFromTheFileBeforeAnySwitchOn) {
    // A second state on the same folder that has not loaded its registry. The file is written
    // after it is built, so the two devices listed below can only come from a later read of the
    // file.
    RemoteState fresh{tmp.path(), clock.tuning()};
    write_text(tmp / "devices.json", encode_devices({{"dev-a", "A", "ios", std::string(64, 'a'), 1, 1},
                                                     {"dev-b", "B", "ios", std::string(64, 'b'), 1, 1}}));
    EXPECT_EQ(remote_status_snapshot(fresh).devices.size(), 2u);
    ASSERT_TRUE(revoke_device(events, fresh, "dev-a").ok());
    EXPECT_EQ(read_file(tmp / "devices.json"), encode_devices({{"dev-b", "B", "ios", std::string(64, 'b'), 1, 1}}));
    // A switch-on reloads the file, which no longer lists the revoked phone.
    ASSERT_TRUE(load_device_registry(fresh).ok());
    EXPECT_EQ(remote_status_snapshot(fresh).devices.size(), 1u);

    fresh.device_registry.poison_for_test();
    // With the lock poisoned, the calls that return a result report it as an error, while
    // authentication just refuses the device.
    EXPECT_EQ(load_device_registry(fresh).error().display(), "state lock poisoned");
    EXPECT_EQ(register_paired_device(fresh, "a", "b").error().display(), "state lock poisoned");
    EXPECT_FALSE(authenticate_device(fresh, "dev-a", "x"));
    EXPECT_EQ(revoke_device(events, fresh, "dev-a").error().display(), "state lock poisoned");
}

TEST_F(PairedDevices, RevocationClosesThatDevicesSessions) {
    auto a = register_paired_device(state, "A", "ios");
    auto b = register_paired_device(state, "B", "ios");
    ASSERT_TRUE(a.ok() && b.ok());
    // Sessions 1 and 2 belong to A and session 3 to B, so closing too few or too many would show.
    auto a1 = connect(a->device, 1), a2 = connect(a->device, 2), b1 = connect(b->device, 3);
    // Counted after the connections, so events they may have sent are left out.
    const std::size_t before = events.count("remote-status-changed");

    auto status = revoke_device(events, state, a->device.id);
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(a1->is_raised());
    EXPECT_TRUE(a2->is_raised());
    EXPECT_FALSE(b1->is_raised());
    ASSERT_EQ(status->sessions.size(), 1u);
    ASSERT_EQ(status->devices.size(), 1u);
    EXPECT_EQ(status->devices[0].id, b->device.id);
    // One event covers the whole revocation, although two sessions were closed.
    EXPECT_EQ(events.count("remote-status-changed"), before + 1);
    EXPECT_EQ(audit().back(), "revoke\t" + a->device.id);
    EXPECT_EQ(read_file(tmp / "devices.json"), encode_devices({b->device}));
    EXPECT_FALSE(authenticate_device(state, a->device.id, a->token));
}

TEST_F(PairedDevices, RevokingAnUnknownIdWritesNothingButSendsTheStatus) {
    auto a = register_paired_device(state, "A", "ios");
    ASSERT_TRUE(a.ok());
    const std::string file = read_file(tmp / "devices.json");
    const auto lines = audit();
    // With the file deleted, a save during the revocation would show by creating it again.
    ASSERT_TRUE(std::filesystem::remove(tmp / "devices.json"));

    auto status = revoke_device(events, state, "dev-0000000000000000");
    ASSERT_TRUE(status.ok());
    // A is still listed from memory, though the file is gone.
    EXPECT_EQ(status->devices.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(tmp / "devices.json"));
    EXPECT_EQ(audit(), lines);
    EXPECT_EQ(events.count("remote-status-changed"), 1u);
}

TEST_F(PairedDevices, FailedSaveDuringRevocationStillShutsTheDeviceOut) {
    auto a = register_paired_device(state, "A", "ios");
    auto b = register_paired_device(state, "B", "ios");
    ASSERT_TRUE(a.ok() && b.ok());
    auto session = connect(a->device, 1);

    // A folder in devices.json's place makes the save fail.
    const std::string on_disk = read_file(tmp / "devices.json");
    // Set aside rather than deleted: this copy still lists both devices and comes back later as
    // the stale file.
    std::filesystem::rename(tmp / "devices.json", tmp / "saved.json");
    std::filesystem::create_directory(tmp / "devices.json");
    auto r = revoke_device(events, state, a->device.id);
    // The error reports the failed save only. The session, the status and the audit line below
    // show that the revocation itself took effect.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "io error: Is a directory (os error 21)");
    EXPECT_TRUE(session->is_raised());
    EXPECT_EQ(remote_status_snapshot(state).sessions.size(), 0u);
    EXPECT_EQ(audit().back(), "revoke\t" + a->device.id);
    // B comes first in the device list that was sent, so A has already left it.
    EXPECT_NE(events.sent().back().payload.find("\"devices\":[{\"id\":\"" + b->device.id), std::string::npos);

    // The stale file lists it again, yet a switch-on does not bring it back.
    std::filesystem::remove(tmp / "devices.json");
    std::filesystem::rename(tmp / "saved.json", tmp / "devices.json");
    // The load reads both devices from the file but leaves out A, which the registry remembers as
    // refused.
    ASSERT_TRUE(load_device_registry(state).ok());
    auto status = remote_status_snapshot(state);
    ASSERT_EQ(status.devices.size(), 1u);
    EXPECT_EQ(status.devices[0].id, b->device.id);
    EXPECT_FALSE(authenticate_device(state, a->device.id, a->token));

    // B's login saves, which makes the file agree and ends the refusal.
    ASSERT_TRUE(authenticate_device(state, b->device.id, b->token));
    EXPECT_EQ(read_file(tmp / "devices.json").find(a->device.id), std::string::npos);
    EXPECT_TRUE(state.device_registry.lock()->refused.empty());
}

}  // namespace
}  // namespace qm::remote
