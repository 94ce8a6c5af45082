// A window's watched set and its lifecycle, over a recording watcher.
#include "files/dir_watch.hpp"

#include <gtest/gtest.h>

#include "fake_watcher.hpp"
#include "files/fs_watch_debounce.hpp"
#include "files/watch_commands.hpp"
#include "proc_probe.hpp"
#include "watch_fixture.hpp"

namespace qm::files {
namespace {

using namespace std::chrono_literals;
using test::Batch;
using V = std::vector<std::string>;

// An event for a new entry at `path`; the folder it makes the handler report is the parent of that
// path.
platform::WatchEvent created(std::string path) {
    platform::WatchEvent e;
    e.kind = platform::WatchKind::Create;
    e.paths.push_back(std::move(path));
    return e;
}

// The platform side is faked, but the change channel and the debounce thread are real.
// Registrations are therefore read from the log at once, while batches have to be waited for.
class SetSemantics : public ::testing::Test {
protected:
    SetSemantics() {
        auto made = create_dir_watcher(ch_, test::fake_factory(log_));
        EXPECT_TRUE(made.ok());
        dw_ = made.value();
    }
    // The requests one call made, in a stable order.
    V requests(const V& dirs) {
        EXPECT_TRUE(set_watched_dirs(*dw_, dirs).ok());
        // Taking the calls empties the log, so the next request sees its own calls alone.
        auto calls = log_->take_calls();
        // Sorting puts every "unwatch" before every "watch", whatever order the calls were made
        // in; these tests do not check that order.
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    std::shared_ptr<test::FakeWatcherLog> log_ = std::make_shared<test::FakeWatcherLog>();
    std::shared_ptr<qm::test::FakeChannel> ch_ = std::make_shared<qm::test::FakeChannel>();
    std::shared_ptr<DirWatch> dw_;
};

TEST_F(SetSemantics, OnlyTheDifferenceIsRequested) {
    EXPECT_EQ(requests({"/a", "/b/"}), (V{"watch /a", "watch /b"}));
    EXPECT_EQ(requests({"/a", "/b/"}), V{});
    // "/b" and the earlier "/b/" have the same normal form, so that folder is kept without a
    // request.
    EXPECT_EQ(requests({"/b", "/c"}), (V{"unwatch /a", "watch /c"}));
    EXPECT_EQ(requests({}), (V{"unwatch /b", "unwatch /c"}));
    // The registered set and the map of strings are separate records and both must end up empty.
    EXPECT_TRUE(dw_->watched.empty());
    EXPECT_TRUE(dw_->dirs->lock()->empty());
    EXPECT_EQ(requests({}), V{});
}

TEST_F(SetSemantics, RefusedDirectoriesAreSkippedAndTriedAgain) {
    log_->refuse = {{"/missing", ENOENT}};
    EXPECT_EQ(requests({"/a", "/missing"}), (V{"watch /a", "watch /missing"}));
    // A refused path stays out of `watched`. That is what makes the next call ask for it again,
    // even with an unchanged list.
    EXPECT_EQ(dw_->watched, (std::unordered_set<std::string>{"/a"}));
    EXPECT_EQ(requests({"/a", "/missing"}), V{"watch /missing"});
    log_->refuse.clear();
    EXPECT_EQ(requests({"/a", "/missing"}), V{"watch /missing"});
    EXPECT_EQ(requests({"/a", "/missing"}), V{});
    // Still in the map while unregistered: a change reported for it is sent.
    log_->refuse = {{"/late", ENOENT}};
    // "/missing" was accepted two calls earlier, so it now needs an unwatch like "/a".
    EXPECT_EQ(requests({"/late"}), (V{"unwatch /a", "unwatch /missing", "watch /late"}));
    log_->handler->handle(created("/late/x"));
    ASSERT_TRUE(ch_->wait_for(1));
    EXPECT_EQ(test::batch_of(ch_->messages()[0]), Batch{"/late"});
}

TEST_F(SetSemantics, FoldersLeftOutByTheWatchLimitAreAnsweredAsGiven) {
    // ENOSPC is what inotify answers when the user's watch limit is reached; ENOENT is a folder
    // that does not exist.
    log_->refuse = {{"/full", ENOSPC}, {"/gone", ENOENT}};
    auto r = set_watched_dirs(*dw_, {"/a", "/full/", "/gone"});
    ASSERT_TRUE(r.ok());
    // The folder over the limit is answered in the page's spelling, "/full/", though the watch
    // asked for "/full". The missing one is not listed.
    EXPECT_EQ(r.value(), std::vector<std::string>{"/full/"});
    log_->refuse.clear();
    auto again = set_watched_dirs(*dw_, {"/a", "/full/", "/gone"});
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().empty());
}

TEST_F(SetSemantics, OneRegistrationPerNormalFormAndTheLaterStringIsSent) {
    EXPECT_EQ(requests({"/w//x/", "/w/x"}), V{"watch /w/x"});
    log_->handler->handle(created("/w/x/new"));
    ASSERT_TRUE(ch_->wait_for(1));
    EXPECT_EQ(test::batch_of(ch_->messages()[0]), Batch{"/w/x"});
    // The order of the two strings is swapped. Nothing is registered anew, but the map now holds
    // the other spelling, which the next batch shows.
    EXPECT_EQ(requests({"/w/x", "/w//x/"}), V{});
    log_->handler->handle(created("/w/x/new"));
    ASSERT_TRUE(ch_->wait_for(2));
    EXPECT_EQ(test::batch_of(ch_->messages()[1]), Batch{"/w//x/"});
}

TEST_F(SetSemantics, PoisonedMapChangesNothing) {
    requests({"/a"});
    dw_->dirs->poison_for_test();
    auto r = set_watched_dirs(*dw_, {"/b"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "state lock poisoned");
    // The map is locked before any request goes out, so a failure leaves the registrations and the
    // recorded set in step.
    EXPECT_TRUE(log_->take_calls().empty());
    EXPECT_EQ(dw_->watched, (std::unordered_set<std::string>{"/a"}));
}

TEST(CreateDirWatcher, WatcherFailureIsAWatchErrorAndStartsNoThread) {
    // Waits out the threads of earlier tests; otherwise the zero at the end would say nothing
    // about this call.
    ASSERT_TRUE(qm::test::eventually([] { return qm::test::threads_named(kDebounceThreadName) == 0; }));
    auto made = create_dir_watcher(std::make_shared<qm::test::FakeChannel>(), test::failing_factory("no instance"));
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().display(), "watch error: no instance");
    EXPECT_EQ(qm::test::threads_named(kDebounceThreadName), 0);
}

// The three commands over one window's entry of `watchers`.
class WatchCommands : public ::testing::Test {
protected:
    // Starts each test from zero debounce threads, so the counts in it belong to its own windows.
    WatchCommands() { EXPECT_TRUE(qm::test::eventually([] { return debounce_threads() == 0; })); }
    static int debounce_threads() { return qm::test::threads_named(kDebounceThreadName); }
    VoidResult watch(const std::shared_ptr<test::FakeWatcherLog>& log, const std::string& label = "main") {
        return fs_watch(state_, label, std::make_shared<qm::test::FakeChannel>(), test::fake_factory(log));
    }

    WatchTable state_;
};

TEST_F(WatchCommands, DirsBeforeWatchKeepNothing) {
    // A window without a watcher is no error: the call succeeds and creates no entry for it.
    EXPECT_TRUE(fs_watch_dirs(state_, "main", {"/a"}).ok());
    EXPECT_TRUE(state_.watchers.lock()->empty());
    auto log = std::make_shared<test::FakeWatcherLog>();
    ASSERT_TRUE(watch(log).ok());
    // The folders named before the watch were not kept, so the new watcher is asked for nothing.
    EXPECT_TRUE(log->take_calls().empty());
    EXPECT_TRUE(state_.watchers.lock()->at("main")->watched.empty());
    EXPECT_TRUE(state_.watchers.lock()->at("main")->dirs->lock()->empty());
}

TEST_F(WatchCommands, WatchReplacesAndUnwatchRemovesEachEndingItsThread) {
    auto first = std::make_shared<test::FakeWatcherLog>();
    auto second = std::make_shared<test::FakeWatcherLog>();
    auto other = std::make_shared<test::FakeWatcherLog>();
    ASSERT_TRUE(watch(first).ok());
    ASSERT_TRUE(watch(other, "qm-win-2").ok());
    EXPECT_EQ(debounce_threads(), 2);
    ASSERT_TRUE(fs_watch_dirs(state_, "main", {"/a"}).ok());
    EXPECT_EQ(first->take_calls(), V{"watch /a"});

    ASSERT_TRUE(watch(second).ok());
    // The old watcher is already gone when fs_watch returns. Its thread may take a moment longer,
    // so the count is polled until it is back at two: the other window's and the new one.
    EXPECT_EQ(first->alive, 0);
    EXPECT_TRUE(qm::test::eventually([] { return debounce_threads() == 2; }));
    // The new watcher starts with nothing watched.
    EXPECT_TRUE(state_.watchers.lock()->at("main")->watched.empty());

    ASSERT_TRUE(fs_unwatch(state_, "main").ok());
    EXPECT_EQ(second->alive, 0);
    EXPECT_TRUE(qm::test::eventually([] { return debounce_threads() == 1; }));
    EXPECT_TRUE(fs_unwatch(state_, "main").ok());  // none left: still null
    // Unwatching one window leaves the watcher and the entry of the other alone.
    EXPECT_EQ(other->alive, 1);
    EXPECT_EQ(state_.watchers.lock()->count("qm-win-2"), 1u);
}

TEST_F(WatchCommands, PoisonedWatchersFailEveryCommandAndDropTheNewWatcher) {
    auto log = std::make_shared<test::FakeWatcherLog>();
    state_.watchers.poison_for_test();
    auto r = watch(log);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "state lock poisoned");
    // A watch that cannot be stored must leave nothing running: no live watcher here, and no
    // debounce thread below.
    EXPECT_EQ(log->alive, 0);
    EXPECT_TRUE(state_.watchers.lock()->empty());
    EXPECT_TRUE(qm::test::eventually([] { return debounce_threads() == 0; }));
    EXPECT_EQ(fs_watch_dirs(state_, "main", {"/a"}).error().display(), "state lock poisoned");
    EXPECT_EQ(fs_unwatch(state_, "main").error().display(), "state lock poisoned");
}

TEST_F(WatchCommands, AClosedWindowChannelEndsTheThreadAndTheWatcherStays) {
    auto log = std::make_shared<test::FakeWatcherLog>();
    auto ch = std::make_shared<qm::test::FakeChannel>();
    ASSERT_TRUE(fs_watch(state_, "main", ch, test::fake_factory(log)).ok());
    ASSERT_TRUE(fs_watch_dirs(state_, "main", {"/a"}).ok());
    ch->close();
    // The thread notices the closed channel when it tries to send, so it takes a change, and the
    // window after it, to end the loop.
    log->handler->handle(created("/a/x"));
    EXPECT_TRUE(qm::test::eventually([] { return debounce_threads() == 0; }));
    // Later changes are dropped without harm until the window lets go.
    log->handler->handle(created("/a/y"));
    // The end of the thread does not take the watcher with it; that happens when the window's
    // entry is removed.
    EXPECT_EQ(log->alive, 1);
    EXPECT_TRUE(fs_unwatch(state_, "main").ok());
}

}  // namespace
}  // namespace qm::files
