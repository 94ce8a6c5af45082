// Switching on and off with a real listener on loopback: the TLS configuration,
// the bind and its fallback, and what each failing step leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "remote/crypto/identity.hpp"
#include "remote/remote_state.hpp"
#include "remote/server/listener.hpp"
#include "remote/server/remote_switch.hpp"
#include "remote/server/tls_config.hpp"
#include "remote/sessions/sessions.hpp"
#include "remote/status/status_changes.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ::testing::StartsWith;

bool accepts_connections(std::uint16_t port) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    return !ec;
}

TEST(TlsConfig, RefusesAKeyOfAnotherCertificate) {
    test::TempDir a, b;
    auto first = load_or_create_identity(a.path());
    auto second = load_or_create_identity(b.path());
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(make_server_tls_context(**first).ok());

    TlsIdentity mixed = **first;
    mixed.key_der = (*second)->key_der;
    auto r = make_server_tls_context(mixed);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().display(), StartsWith("remote control: "));

    TlsIdentity broken = **first;
    broken.cert_der.resize(10);
    EXPECT_THAT(make_server_tls_context(broken).error().display(), StartsWith("remote control: "));
}

TEST(BindListener, FallsBackToAnyPortOnceWhenTheConfiguredOneIsTaken) {
    asio::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto busy = taken.local_endpoint();

    tcp::acceptor acceptor(io);
    ASSERT_FALSE(bind_listener(acceptor, busy, true));
    EXPECT_NE(acceptor.local_endpoint().port(), busy.port());
    EXPECT_EQ(acceptor.local_endpoint().address(), asio::ip::address_v4::loopback());
    asio::socket_base::reuse_address reuse;
    acceptor.get_option(reuse);
    EXPECT_TRUE(reuse.value());

    // A port 0 that fails is not tried again: an address we do not have.
    tcp::acceptor nowhere(io);
    EXPECT_TRUE(bind_listener(nowhere, tcp::endpoint(asio::ip::make_address("192.0.2.1"), 0), false));
    EXPECT_FALSE(nowhere.is_open());
}

class SwitchTest : public ::testing::Test {
protected:
    SwitchTest() : state_(tmp_ / "quillmere/remote", RemoteTuning::standard()) {}

    ServerApp app() { return ServerApp{&state_, events_.get()}; }
    Result<RemoteStatus> enable(const StartListener& start = start_listener) {
        return enable_remote(app(), RemoteConfig{BindMode::Loopback, 0, false}, start);
    }
    std::size_t statuses() { return events_->count("remote-status-changed"); }
    std::vector<std::string> audit_events() {
        std::vector<std::string> out;
        for (const auto& line : testing::read_lines(tmp_ / "quillmere/remote/audit.log"))
            out.push_back(line.substr(21, line.find('\t', 21) - 21));
        return out;
    }

    test::TempDir tmp_;
    std::shared_ptr<testing::FakeEvents> events_ = std::make_shared<testing::FakeEvents>();
    RemoteState state_;
};

TEST_F(SwitchTest, DisableClosesThePortBeforeItAnswers) {
    auto on = enable();
    ASSERT_TRUE(on.ok()) << on.error().display();
    EXPECT_TRUE(accepts_connections(on->port));
    ASSERT_TRUE(disable_remote(*events_, state_).ok());
    EXPECT_FALSE(accepts_connections(on->port));
    EXPECT_THAT(audit_events(), ::testing::ElementsAre("enable", "disable"));
}

TEST_F(SwitchTest, FailingStepsLeaveRemoteControlOff) {
    struct Case {
        const char* name;
        std::function<void(RemoteState&)> poison;
        bool identity_stored;
        bool config_stored;
    };
    const std::vector<Case> cases = {
        {"identity", [](RemoteState& s) { s.identity.poison_for_test(); }, false, false},
        {"devices", [](RemoteState& s) { s.device_registry.poison_for_test(); }, true, false},
        {"config", [](RemoteState& s) { s.config.poison_for_test(); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        RemoteState state(tmp / "remote", RemoteTuning::standard());
        auto events = std::make_shared<testing::FakeEvents>();
        c.poison(state);
        auto r = enable_remote(ServerApp{&state, events.get()}, RemoteConfig{BindMode::Loopback, 0, false});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "state lock poisoned");
        EXPECT_FALSE(is_remote_enabled(state));
        EXPECT_EQ(events->count("remote-status-changed"), 1u);  // the switch-off's only
        auto status = remote_status_snapshot(state);
        EXPECT_EQ(status.fingerprint.has_value(), c.identity_stored);
    }
}

TEST_F(SwitchTest, NoPrivateFolderIsARemoteControlError) {
    RemoteState nowhere(std::nullopt, RemoteTuning::standard());
    auto r = enable_remote(ServerApp{&nowhere, events_.get()}, RemoteConfig{BindMode::Loopback, 0, true});
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().display(), StartsWith("remote control: "));
    EXPECT_FALSE(is_remote_enabled(nowhere));
}

TEST_F(SwitchTest, ServerLockPoisonedAfterTheListenerStartedReleasesIt) {
    std::uint16_t port = 0;
    auto poison_after_start = [&](const ServerApp& a, const RemoteConfig& config,
                                  std::shared_ptr<const TlsIdentity> identity, async::LatestReceiver<bool> shutdown,
                                  std::uint64_t generation) {
        auto started = start_listener(a, config, std::move(identity), std::move(shutdown), generation);
        if (started.ok()) port = started->address.port();
        a.state->server.poison_for_test();
        return started;
    };
    auto r = enable(poison_after_start);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "state lock poisoned");
    ASSERT_NE(port, 0);
    EXPECT_FALSE(accepts_connections(port));
    EXPECT_EQ(statuses(), 1u);
    EXPECT_TRUE(audit_events().empty());
}

TEST_F(SwitchTest, ConnectionsOfAnEarlierSwitchOnAreNotCurrent) {
    std::uint64_t first = 0;
    auto remember = [&](const ServerApp& a, const RemoteConfig& config, std::shared_ptr<const TlsIdentity> identity,
                        async::LatestReceiver<bool> shutdown, std::uint64_t generation) {
        first = first ? first : generation;
        return start_listener(a, config, std::move(identity), std::move(shutdown), generation);
    };
    ASSERT_TRUE(enable(remember).ok());
    EXPECT_TRUE(is_current_server(state_, first));
    ASSERT_TRUE(enable(remember).ok());
    EXPECT_FALSE(is_current_server(state_, first));
    EXPECT_TRUE(is_current_server(state_, first + 1));
    ASSERT_TRUE(disable_remote(*events_, state_).ok());
    EXPECT_FALSE(is_current_server(state_, first + 1));
}

TEST_F(SwitchTest, DisableClearsWhatBelongsToARun) {
    ASSERT_TRUE(enable().ok());
    auto close = register_session(*events_, state_, NewSession{"dev-a", "Phone", "10.0.0.2", state_.next_id(), 1});
    {
        auto roster = state_.roster.lock();
        roster->order.push_back("main");
        roster->windows["main"] = WindowPanes{"main", 1, std::nullopt, {}};
    }
    state_.pane_list_tx.send(std::make_shared<const std::vector<PaneInfo>>(1));
    auto rx = state_.pane_list_tx.subscribe();
    ASSERT_TRUE(disable_remote(*events_, state_).ok());
    EXPECT_TRUE(close->is_raised());
    EXPECT_EQ(session_count(state_), 0u);
    EXPECT_TRUE(state_.roster.lock()->windows.empty());
    EXPECT_TRUE(rx.has_changed());
    EXPECT_TRUE(rx.borrow_and_update()->empty());
}

}  // namespace
}  // namespace qm::remote
