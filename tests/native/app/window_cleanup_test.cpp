/*
 * Checks what on_window_destroyed removes when a window goes away: its file watcher, and its
 * roster in the published pane list. The watcher tests plant ProbeWatcher objects through
 * probe_factory, and these report through a shared DropProbe that they were destroyed and whether
 * the watchers lock was free at that moment. The roster tests publish real panes and read the list
 * back. Both groups also poison a lock or leave a state out, to show which steps still run.
 */
#include "app/window_cleanup.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_state.hpp"
#include "fake_host.hpp"
#include "files/dir_watch.hpp"
#include "files/fs_watch_debounce.hpp"
#include "files/watch_commands.hpp"
#include "proc_probe.hpp"
#include "real_panes.hpp"
#include "remote/panes/pane_roster.hpp"
#include "remote/remote_state.hpp"
#include "terminal/pane_queries.hpp"

namespace qm::app {
namespace {

using namespace std::chrono_literals;

// A watcher that, when it is dropped, looks whether the `watchers` lock is free.
struct DropProbe {
    // Must be set before a watcher holding this probe is destroyed, because the destructor reaches
    // the lock through it.
    AppState* state = nullptr;
    std::atomic<int> dropped{0};
    std::atomic<bool> lock_was_free{false};
};

// Stands in for a platform watcher: it watches nothing and accepts each request, and its work is
// done in the destructor.
class ProbeWatcher final : public platform::DirWatcher {
public:
    explicit ProbeWatcher(std::shared_ptr<DropProbe> probe, std::shared_ptr<platform::WatchHandler> handler)
        : probe_(std::move(probe)), handler_(std::move(handler)) {}
    ~ProbeWatcher() override {
        // Another thread takes the lock: if the dropping thread held it, this
        // would wait, and the probe says so instead of deadlocking.
        auto taken = std::make_shared<std::promise<void>>();
        auto done = taken->get_future();
        std::thread([state = probe_->state, taken] {
            { auto g = state->watches.watchers.lock(); }
            taken->set_value();
        }).detach();
        // Two seconds without the lock being taken counts as held. The flag is written before the
        // counter goes up, so a test that sees the drop can read it.
        probe_->lock_was_free = done.wait_for(2s) == std::future_status::ready;
        ++probe_->dropped;
    }
    int watch(const std::string&) override { return 0; }
    bool unwatch(const std::string&) override { return true; }

private:
    std::shared_ptr<DropProbe> probe_;
    std::shared_ptr<platform::WatchHandler> handler_;
};

// Each call of the returned factory makes a new watcher, but they all report to the one probe
// captured here.
files::WatcherFactory probe_factory(std::shared_ptr<DropProbe> probe) {
    return [probe](std::shared_ptr<platform::WatchHandler> handler)
               -> std::variant<std::unique_ptr<platform::DirWatcher>, platform::WatchError> {
        return std::unique_ptr<platform::DirWatcher>(std::make_unique<ProbeWatcher>(probe, std::move(handler)));
    };
}

class WindowCleanup : public ::testing::Test {
protected:
    WindowCleanup() {
        host_.states().manage(std::make_unique<AppState>());
        host_.states().manage(remote::remote_state_new());
        state_ = host_.state<AppState>();
        // Both probes exist already, since their member initialisers run before this constructor
        // body.
        main_->state = other_->state = state_;
        EXPECT_TRUE(test::eventually([] { return debounce_threads() == 0; }));
        // Two windows watch from the start, so a test can tell that cleaning up "main" leaves the
        // other one alone.
        EXPECT_TRUE(watch("main", main_).ok());
        EXPECT_TRUE(watch("detached-pane-1-1", other_).ok());
        state_->panes.handoff.lock()->emplace("pane-1", "screen");
    }
    static int debounce_threads() { return test::threads_named(files::kDebounceThreadName); }
    VoidResult watch(const std::string& label, std::shared_ptr<DropProbe> probe) {
        return files::fs_watch(state_->watches, label, std::make_shared<test::FakeChannel>(), probe_factory(probe));
    }
    void event(host::WindowEventKind kind, const std::string& label = "main") {
        on_window_destroyed(host_, label, host::WindowEvent{kind});
    }

    test::FakeHost host_;
    AppState* state_ = nullptr;
    std::shared_ptr<DropProbe> main_ = std::make_shared<DropProbe>();
    std::shared_ptr<DropProbe> other_ = std::make_shared<DropProbe>();
};

TEST_F(WindowCleanup, OnlyTheDestroyedEventActs) {
    for (auto kind : {host::WindowEventKind::CloseRequested, host::WindowEventKind::Focused,
                      host::WindowEventKind::Unfocused, host::WindowEventKind::Resized, host::WindowEventKind::Moved})
        event(kind);
    // Both entries from the fixture are still there after five events that are not a destruction.
    EXPECT_EQ(state_->watches.watchers.lock()->size(), 2u);
    EXPECT_EQ(main_->dropped, 0);
}

TEST_F(WindowCleanup, DestroyedDropsTheWindowsWatcherOutsideTheLock) {
    // One debounce thread runs for each of the two watches.
    EXPECT_EQ(debounce_threads(), 2);
    event(host::WindowEventKind::Destroyed);
    EXPECT_EQ(main_->dropped, 1);
    // Dropping the watcher under the lock would make the probe's helper thread wait out its two
    // seconds and leave this false.
    EXPECT_TRUE(main_->lock_was_free);
    EXPECT_EQ(state_->watches.watchers.lock()->count("main"), 0u);
    // The thread ends on its own time, so the count is polled until just the other window's thread
    // is left.
    EXPECT_TRUE(test::eventually([] { return debounce_threads() == 1; }));
    // Other windows and the hand-off store are untouched.
    EXPECT_EQ(other_->dropped, 0);
    EXPECT_EQ(state_->panes.handoff.lock()->at("pane-1"), "screen");
    // A window without a watcher, and a second destruction: nothing to drop.
    event(host::WindowEventKind::Destroyed, "qm-win-9");
    event(host::WindowEventKind::Destroyed);
    EXPECT_EQ(main_->dropped, 1);
    // A later window under the same label starts afresh.
    auto again = std::make_shared<DropProbe>();
    // A new probe is used so that the first one's count of 1 stays meaningful.
    again->state = state_;
    EXPECT_TRUE(watch("main", again).ok());
    EXPECT_EQ(state_->watches.watchers.lock()->count("main"), 1u);
}

TEST_F(WindowCleanup, PoisonedWatchersKeepTheWatcherRunning) {
    state_->watches.watchers.poison_for_test();
    // With the lock poisoned the entry cannot be taken out, so the event must return quietly and
    // leave both watchers and both threads as they were.
    event(host::WindowEventKind::Destroyed);
    EXPECT_EQ(main_->dropped, 0);
    EXPECT_EQ(debounce_threads(), 2);
}

TEST(WindowCleanupStates, MissingStatesSkipTheirSteps) {
    // This host manages no state at all; the test passes if the call simply returns.
    test::FakeHost bare;
    on_window_destroyed(bare, "main", host::WindowEvent{host::WindowEventKind::Destroyed});

    // Without the remote state the watcher step still runs.
    test::FakeHost host;
    host.states().manage(std::make_unique<AppState>());
    auto* state = host.state<AppState>();
    auto probe = std::make_shared<DropProbe>();
    probe->state = state;
    ASSERT_TRUE(files::fs_watch(state->watches, "main", std::make_shared<test::FakeChannel>(), probe_factory(probe)).ok());
    on_window_destroyed(host, "main", host::WindowEvent{host::WindowEventKind::Destroyed});
    EXPECT_EQ(probe->dropped, 1);
    EXPECT_TRUE(probe->lock_was_free);
}

// The roster step, with real panes in the registry.
class WindowCleanupRoster : public ::testing::Test {
protected:
    WindowCleanupRoster() {
        host_.states().manage(std::make_unique<AppState>());
        host_.states().manage(remote::remote_state_new());
        // An engaged server value is what remote control being on looks like here; a later test
        // step resets it.
        remote().server.lock()->emplace();
        // RealPanes needs the pane state, which exists once the states above are managed, hence
        // the optional filled in late.
        panes_.emplace(host_, state().panes);
    }
    AppState& state() { return *host_.state<AppState>(); }
    remote::RemoteState& remote() { return *host_.state<remote::RemoteState>(); }
    void publish(const std::string& label, std::vector<std::string> ids) {
        remote::WindowPanes w{label, 1, std::nullopt, {}};
        for (auto& id : ids) w.panes.push_back(remote::PublishedPane{std::move(id), {}, {}, 80, 24, "", false});
        // Publishing needs the registry's chunk counts, so the panes must have been spawned before
        // their window is published.
        auto counts = terminal::pane_chunk_counts(state().panes);
        ASSERT_TRUE(counts.ok());
        ASSERT_TRUE(remote::publish_window_panes(remote(), std::move(w), *counts).ok());
    }
    // Flattens the current list to "window:id" strings, so one comparison covers owner, pane and
    // order.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& p : *remote().pane_list_tx.current()) out.push_back(p.window + ":" + p.id);
        return out;
    }
    void destroyed(const std::string& label) {
        on_window_destroyed(host_, label, host::WindowEvent{host::WindowEventKind::Destroyed});
    }

    test::FakeHost host_;
    std::optional<test::RealPanes> panes_;  // made once the states are managed
};

TEST_F(WindowCleanupRoster, TheDestroyedWindowsRosterLeavesTheList) {
    const std::string a = panes_->spawn();
    const std::string b = panes_->spawn();
    publish("main", {a});
    publish("detached-1", {b});
    using Strings = std::vector<std::string>;
    ASSERT_EQ(listed(), (Strings{"main:" + a, "detached-1:" + b}));

    on_window_destroyed(host_, "detached-1", host::WindowEvent{host::WindowEventKind::CloseRequested});
    // A close request may still be refused, so the roster has to stay until the window is really
    // destroyed.
    EXPECT_EQ(listed().size(), 2u);

    auto rx = remote().pane_list_tx.subscribe();
    destroyed("detached-1");
    EXPECT_EQ(listed(), (Strings{"main:" + a}));
    // Its pane keeps running: the core never ends a pane by itself.
    EXPECT_EQ(terminal::pane_chunk_counts(state().panes)->count(b), 1u);

    // A window that never published: the same panes are sent again.
    rx.borrow_and_update();
    // This window has no roster, yet a send is expected: receivers are woken although the list is
    // equal to the last one.
    destroyed("qm-win-7");
    EXPECT_TRUE(rx.has_changed());
    EXPECT_EQ(listed(), (Strings{"main:" + a}));

    // Also while remote control is off.
    remote().server.lock()->reset();
    state().watches.watchers.poison_for_test();  // the watcher step failing does not stop it
    destroyed("main");
    EXPECT_TRUE(listed().empty());
    // With the last roster gone there is no window left to be the focused one.
    EXPECT_FALSE(remote::focused_window(remote()));
}

TEST(WindowCleanupRosterPoisoned, APoisonedRegistryKeepsTheRoster) {
    test::FakeHost host;
    host.states().manage(std::make_unique<AppState>());
    host.states().manage(remote::remote_state_new());
    auto& remote = *host.state<remote::RemoteState>();
    remote.server.lock()->emplace();
    // An empty roster and empty counts are enough, as the test asks whether the window stays known
    // and not which panes it has.
    ASSERT_TRUE(remote::publish_window_panes(remote, remote::WindowPanes{"main", 1, std::nullopt, {}}, {}).ok());
    host.state<AppState>()->panes.panes.poison_for_test();
    // Subscribing after the publish means that a change seen below could come from the cleanup
    // alone.
    auto rx = remote.pane_list_tx.subscribe();
    on_window_destroyed(host, "main", host::WindowEvent{host::WindowEventKind::Destroyed});
    // When the pane registry cannot be read, the step gives up before sending, and "main" keeps
    // its roster and its focus.
    EXPECT_FALSE(rx.has_changed());
    EXPECT_EQ(remote::focused_window(remote), "main");
}

}  // namespace
}  // namespace qm::app
