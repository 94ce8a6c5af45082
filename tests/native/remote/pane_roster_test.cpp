// The published rosters and the flat pane list the sessions read.
#include "remote/panes/pane_roster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "relay_support.hpp"
#include "remote/remote_state.hpp"
#include "test_support.hpp"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

PublishedPane pane(std::string id, std::optional<std::string> cwd = std::nullopt) {
    PublishedPane p;
    p.id = std::move(id);
    p.title = "t-" + p.id;
    p.cwd = std::move(cwd);
    p.cols = 80;
    p.rows = 24;
    p.preview = "$";
    return p;
}

WindowPanes window(std::string label, double focused_at, std::vector<PublishedPane> panes,
                   std::optional<std::string> focused = std::nullopt) {
    return WindowPanes{std::move(label), focused_at, std::move(focused), std::move(panes)};
}

// "window:id" for every entry of the current list.
std::vector<std::string> listed(RemoteState& state) {
    std::vector<std::string> out;
    for (const PaneInfo& p : *state.pane_list_tx.current()) out.push_back(p.window + ":" + p.id);
    return out;
}

using Strings = std::vector<std::string>;

boost::asio::awaitable<void> wait_for_change(async::LatestReceiver<PaneList>& rx) {
    co_await rx.async_wait_changed(boost::asio::use_awaitable);
}

class PaneRoster : public ::testing::Test {
protected:
    void switch_on() { state.server.lock()->emplace(); }
    VoidResult publish(WindowPanes w) { return publish_window_panes(state, std::move(w), counts); }

    FakeClock clock;
    RemoteState state{std::nullopt, clock.tuning()};
    ChunkCounts counts{{"pane-1", 3}, {"pane-2", 0}, {"pane-3", 41}};
};

TEST_F(PaneRoster, WhileOffAPublicationChangesNothingAndTakesNoCounts) {
    auto rx = state.pane_list_tx.subscribe();
    int taken = 0;
    auto take = [&]() -> Result<ChunkCounts> {
        ++taken;
        return counts;
    };
    EXPECT_TRUE(publish_panes(state, "main", window("main", 1, {pane("pane-1")}), take).ok());
    EXPECT_TRUE(publish(window("main", 1, {pane("pane-1")})).ok());
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(rx.has_changed());
    EXPECT_TRUE(state.roster.lock()->order.empty());
    EXPECT_FALSE(focused_window(state));
}

TEST_F(PaneRoster, WindowsKeepTheOrderOfTheirFirstPublication) {
    switch_on();
    ASSERT_TRUE(publish(window("A", 1, {pane("pane-1"), pane("pane-2")})).ok());
    ASSERT_TRUE(publish(window("B", 2, {pane("pane-3")})).ok());
    ASSERT_TRUE(publish(window("A", 3, {pane("pane-2")})).ok());  // replaces A's roster whole
    EXPECT_EQ(state.roster.lock()->order, (Strings{"A", "B"}));
    EXPECT_EQ(listed(state), (Strings{"A:pane-2", "B:pane-3"}));

    // A destroyed window leaves at once; publishing again puts it last.
    unpublish_window(state, "A", counts);
    EXPECT_EQ(listed(state), (Strings{"B:pane-3"}));
    ASSERT_TRUE(publish(window("A", 4, {pane("pane-1")})).ok());
    EXPECT_EQ(state.roster.lock()->order, (Strings{"B", "A"}));
    EXPECT_EQ(listed(state), (Strings{"B:pane-3", "A:pane-1"}));
}

TEST_F(PaneRoster, TheListCopiesThePaneAndAddsItsWindowAndChunkCount) {
    switch_on();
    PublishedPane p = pane("pane-3", "/srv");
    p.backgrounded = true;
    p.cols = 132;
    ASSERT_TRUE(publish(window("main", 1, {p})).ok());
    auto list = state.pane_list_tx.current();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0], (PaneInfo{"pane-3", "t-pane-3", "/srv", 132, 24, "$", true, "main", 41}));
}

TEST_F(PaneRoster, APaneOutsideTheRegistryIsLeftOutButItsWindowStillCounts) {
    switch_on();
    ASSERT_TRUE(publish(window("main", 5, {pane("pane-9")})).ok());
    EXPECT_TRUE(state.pane_list_tx.current()->empty());
    EXPECT_EQ(focused_window(state), "main");
    EXPECT_EQ(find_pane_window(state, "pane-9"), "main");  // the roster still names it
}

TEST_F(PaneRoster, APaneOfTwoWindowsIsListedTwice) {
    switch_on();
    ASSERT_TRUE(publish(window("main", 1, {pane("pane-1"), pane("pane-2")})).ok());
    ASSERT_TRUE(publish(window("detached-1", 0, {pane("pane-1")})).ok());
    auto list = state.pane_list_tx.current();
    EXPECT_EQ(listed(state), (Strings{"main:pane-1", "main:pane-2", "detached-1:pane-1"}));
    EXPECT_EQ(pane_ids_of(*list), (Strings{"pane-1", "pane-2", "pane-1"}));
    EXPECT_EQ(find_pane_window(state, "pane-1"), "main");
    auto windows = pane_window_map(*list);
    EXPECT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows["pane-1"], "detached-1");
    EXPECT_EQ(windows["pane-2"], "main");
    EXPECT_FALSE(find_pane_window(state, "pane-7"));
    EXPECT_FALSE(find_pane_window(state, ""));
}

TEST_F(PaneRoster, EveryPublicationWakesTheReceiversEvenWhenNothingChanged) {
    switch_on();
    ASSERT_TRUE(publish(window("main", 1, {pane("pane-1")})).ok());
    auto rx = state.pane_list_tx.subscribe();
    auto before = rx.borrow_and_update();
    ASSERT_TRUE(publish(window("main", 1, {pane("pane-1")})).ok());
    EXPECT_TRUE(rx.has_changed());
    EXPECT_EQ(*rx.borrow_and_update(), *before);

    unpublish_window(state, "never-published", counts);  // also while nothing changes
    EXPECT_TRUE(rx.has_changed());

    // A receiver already parked in its wait is woken by the same roster once more.
    auto waiter = state.pane_list_tx.subscribe();
    testing::TaskThreads threads;
    auto woken = threads.start(wait_for_change(waiter));
    EXPECT_EQ(woken.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(publish(window("main", 1, {pane("pane-1")})).ok());
    ASSERT_EQ(woken.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(*waiter.borrow_and_update(), *before);
}

TEST_F(PaneRoster, FocusedWindowTakesTheGreatestFocusTimeInTotalOrder) {
    EXPECT_FALSE(focused_window(state));
    switch_on();
    ASSERT_TRUE(publish(window("neg-zero", -0.0, {pane("pane-1")})).ok());
    ASSERT_TRUE(publish(window("zero", 0.0, {})).ok());  // an empty roster counts
    EXPECT_EQ(focused_window(state), "zero");
    ASSERT_TRUE(publish(window("main", 1772694542000.0, {})).ok());
    ASSERT_TRUE(publish(window("old", 1772694541999.0, {pane("pane-2")})).ok());
    EXPECT_EQ(focused_window(state), "main");
    ASSERT_TRUE(publish(window("huge", std::numeric_limits<double>::infinity(), {})).ok());
    EXPECT_EQ(focused_window(state), "huge");

    // Only windows at 0: one of them, never none.
    unpublish_window(state, "huge", counts);
    unpublish_window(state, "main", counts);
    unpublish_window(state, "old", counts);
    unpublish_window(state, "neg-zero", counts);
    ASSERT_TRUE(publish(window("detached-2", 0.0, {})).ok());
    auto chosen = focused_window(state);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(*chosen == "zero" || *chosen == "detached-2") << *chosen;
}

TEST_F(PaneRoster, FocusedPaneCwd) {
    switch_on();
    ASSERT_TRUE(publish(window("a", 1, {pane("pane-1", "/a"), pane("pane-2", "/b")}, "pane-2")).ok());
    ASSERT_TRUE(publish(window("no-focus", 1, {pane("pane-1", "/a")})).ok());
    ASSERT_TRUE(publish(window("stale-focus", 1, {pane("pane-1", "/a")}, "pane-7")).ok());
    ASSERT_TRUE(publish(window("no-cwd", 1, {pane("pane-1")}, "pane-1")).ok());
    auto roster = state.roster.lock();
    EXPECT_EQ(focused_pane_cwd(*roster, "a"), "/b");
    EXPECT_FALSE(focused_pane_cwd(*roster, "no-focus"));
    EXPECT_FALSE(focused_pane_cwd(*roster, "stale-focus"));
    EXPECT_FALSE(focused_pane_cwd(*roster, "no-cwd"));
    EXPECT_FALSE(focused_pane_cwd(*roster, "unknown"));
}

TEST_F(PaneRoster, ARosterUnderAnotherWindowsLabelIsRefused) {
    switch_on();
    auto take = [&]() -> Result<ChunkCounts> { return counts; };
    auto rx = state.pane_list_tx.subscribe();
    auto r = publish_panes(state, "qm-win-2", window("main", 1, {pane("pane-1")}), take);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "remote control: roster label does not match the calling window");
    EXPECT_FALSE(rx.has_changed());
    EXPECT_FALSE(find_pane_window(state, "pane-1"));

    ASSERT_TRUE(publish_panes(state, "main", window("main", 1, {pane("pane-1")}), take).ok());
    EXPECT_EQ(listed(state), (Strings{"main:pane-1"}));
}

TEST_F(PaneRoster, UnpublishingWorksWhileOff) {
    switch_on();
    ASSERT_TRUE(publish(window("A", 1, {pane("pane-1")})).ok());
    state.server.lock()->reset();
    unpublish_window(state, "A", counts);
    EXPECT_TRUE(state.roster.lock()->windows.empty());
    EXPECT_TRUE(state.pane_list_tx.current()->empty());
}

TEST_F(PaneRoster, PoisonedLocks) {
    switch_on();
    ASSERT_TRUE(publish(window("A", 1, {pane("pane-1")})).ok());

    // The registry's lock: the error comes back and nothing is stored.
    auto rx = state.pane_list_tx.subscribe();
    auto poisoned_counts = []() -> Result<ChunkCounts> { return AppError::state_lock_poisoned(); };
    auto r = publish_panes(state, "B", window("B", 2, {pane("pane-2")}), poisoned_counts);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "state lock poisoned");
    EXPECT_FALSE(rx.has_changed());

    state.roster.poison_for_test();
    r = publish(window("B", 2, {pane("pane-2")}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "state lock poisoned");
    unpublish_window(state, "A", counts);
    EXPECT_FALSE(rx.has_changed());
    EXPECT_FALSE(find_pane_window(state, "pane-1"));
    EXPECT_FALSE(focused_window(state));
}

}  // namespace
}  // namespace qm::remote
