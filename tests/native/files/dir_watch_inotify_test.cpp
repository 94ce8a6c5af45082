// A window's watcher over real inotify in real folders, with a recording channel.
#include <gtest/gtest.h>

#include <thread>

#include "files/dir_watch.hpp"
#include "files/fs_watch_debounce.hpp"
#include "files/watch_commands.hpp"
#include "platform/inotify/inotify_hub.hpp"
#include "proc_probe.hpp"
#include "watch_fixture.hpp"

namespace qm::files {
namespace {

using namespace std::chrono_literals;
using test::Batch;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Joins a watcher on real folders to a channel that records its messages. Members go in reverse
// order, so the watcher is released first and the temporary tree last; removing the tree therefore
// cannot reach a watcher held by the fixture alone.
class RealWatch : public ::testing::Test {
protected:
    RealWatch() {
        auto made = create_dir_watcher(ch_);
        EXPECT_TRUE(made.ok()) << made.error().display();
        dw_ = made.value();
    }
    // An ASSERT here leaves this helper and not the test that called it; the test goes on with the
    // failure recorded.
    void watch(const std::vector<std::string>& dirs) { ASSERT_TRUE(set_watched_dirs(*dw_, dirs).ok()); }

    // Makes a change and gives the next batch; no batch may come before the
    // debounce window has passed.
    template <class F>
    Batch next_batch(F change) {
        // Batches still on their way from an earlier step must arrive before the count is taken,
        // or one of them would pass for the answer to this change.
        test::settle(*ch_, 200ms);
        std::size_t before = ch_->messages().size();
        auto t0 = Clock::now();
        change();
        if (!ch_->wait_for(before + 1, qm::test::kPatience)) {
            ADD_FAILURE() << "no batch";
            return {};
        }
        // The clock was read before the change, so the measured time can be longer than the true
        // wait but not shorter, and the check holds on a slow machine.
        EXPECT_GE(Clock::now() - t0, kDebounce);
        // The first message after the old count. Should a change cause further batches, the
        // settling at the next call takes them in.
        return test::batch_of(ch_->messages()[before]);
    }
    // Makes a change and expects no batch for 500 ms.
    template <class F>
    void no_batch(F change) {
        test::settle(*ch_, 200ms);
        std::size_t before = ch_->messages().size();
        change();
        // 500 ms is well past the debounce window, so a batch that was gathering would have been
        // sent by then.
        EXPECT_FALSE(ch_->wait_for(before + 1, 500ms)) << ch_->messages().back();
    }

    test::TempTree tree_;
    std::shared_ptr<qm::test::FakeChannel> ch_ = std::make_shared<qm::test::FakeChannel>();
    std::shared_ptr<DirWatch> dw_;
};

TEST_F(RealWatch, CreateDeleteAndRenameReportTheFolder) {
    std::string w = tree_.mkdir("w");
    watch({w});
    EXPECT_EQ(next_batch([&] { tree_.write("w/a.txt", "x"); }), Batch{w});
    // Both the old and the new name lie in w, so the two halves of the rename fold into one
    // mention of it.
    EXPECT_EQ(next_batch([&] { fs::rename(w + "/a.txt", w + "/b.txt"); }), Batch{w});
    EXPECT_EQ(next_batch([&] { fs::remove(w + "/b.txt"); }), Batch{w});
    EXPECT_EQ(next_batch([&] { fs::create_directory(w + "/d"); }), Batch{w});
    // A file moved in from an unwatched folder, and one moved out to it.
    tree_.write("outside.txt", "x");
    // Just one half of this move happens in a watched folder, and that half alone must be enough
    // to report w.
    EXPECT_EQ(next_batch([&] { fs::rename(tree_.path("outside.txt"), w + "/in.txt"); }), Batch{w});
    EXPECT_EQ(next_batch([&] { fs::rename(w + "/in.txt", tree_.path("out.txt")); }), Batch{w});
}

TEST_F(RealWatch, ContentAndAttributeChangesSendNothing) {
    std::string w = tree_.mkdir("w");
    // Made before the watch starts, so that the write below changes contents and does not add an
    // entry.
    tree_.write("w/a.txt", "x");
    watch({w});
    no_batch([&] {
        tree_.write("w/a.txt", "changed");
        fs::permissions(w + "/a.txt", fs::perms::owner_read, fs::perm_options::replace);
        fs::last_write_time(w + "/a.txt", fs::file_time_type::clock::now() - 1h);
    });
}

TEST_F(RealWatch, RenamingAWatchedFolderReportsItAndItsParent) {
    std::string p = tree_.mkdir("p");
    std::string d = tree_.mkdir("p/d");
    // The folder is listed with a trailing slash and must come back with it, although the events
    // name it without one.
    watch({p, d + "/"});
    // p is reported because its listing changed, and d because it is itself a listed entry of p.
    EXPECT_EQ(next_batch([&] { fs::rename(d, p + "/e"); }), (Batch{p, d + "/"}));
    // Moved back, it reports again under its own name.
    EXPECT_EQ(next_batch([&] { fs::rename(p + "/e", d); }), (Batch{p, d + "/"}));
    // The folder is again watched at its old path: a new file inside it names d alone.
    EXPECT_EQ(next_batch([&] { tree_.write("p/d/x", ""); }), Batch{d + "/"});
}

TEST_F(RealWatch, AnUnlistedSubfolderSendsNothing) {
    std::string w = tree_.mkdir("w");
    // Watching is not recursive. A change in w/sub leaves the listing of w as it was, and w/sub is
    // not in the set.
    tree_.mkdir("w/sub/deeper");
    watch({w});
    no_batch([&] {
        tree_.write("w/sub/x", "");
        tree_.write("w/sub/deeper/y", "");
        fs::remove(w + "/sub/x");
    });
}

TEST_F(RealWatch, StringsComeBackExactlyAsGiven) {
    std::string w = tree_.mkdir("w");
    std::string odd = tree_.mkdir("dir with spaces\\and-backslash");
    // Three strings but two folders: the first two share a normal form and the later one, with a
    // single slash, is the one sent. The backslash and the spaces must also survive the trip
    // through JSON.
    watch({w + "//", w + "/", odd + "/./"});
    EXPECT_EQ(next_batch([&] { tree_.write("w/a", ""); }), Batch{w + "/"});
    EXPECT_EQ(next_batch([&] { tree_.write("dir with spaces\\and-backslash/a", ""); }), Batch{odd + "/./"});
}

TEST_F(RealWatch, ABurstIsBatchedWithEachFolderOnce) {
    std::vector<std::string> dirs;
    for (int i = 0; i < 5; ++i) dirs.push_back(tree_.mkdir("d" + std::to_string(i)));
    watch(dirs);
    test::settle(*ch_, 200ms);
    auto t0 = Clock::now();
    // Every name is new, so each write creates an entry; the 50 files go round the folders, ten to
    // each.
    for (int i = 0; i < 50; ++i) tree_.write("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "");
    auto burst = Clock::now() - t0;
    test::settle(*ch_);
    auto got = test::batches(*ch_);
    ASSERT_FALSE(got.empty());
    // A slow machine may spread the burst over several batches, so the folders are checked over
    // all of them together and duplicates within each one.
    Batch all;
    for (const Batch& b : got) {
        EXPECT_EQ(std::set<std::string>(b.begin(), b.end()).size(), b.size()) << "a folder twice in one batch";
        all.insert(b.begin(), b.end());
    }
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), std::set<std::string>(dirs.begin(), dirs.end()));
    // On a machine that made the burst within the window, it is one batch.
    if (burst < 100ms) {
        EXPECT_EQ(got.size(), 1u);
    }
    // Names gathered for the burst must not leak into a later batch.
    EXPECT_EQ(next_batch([&] { tree_.write("d3/later", ""); }), Batch{dirs[3]});
}

TEST_F(RealWatch, AFolderRemovedAndMadeAgainKeepsReporting) {
    std::string w = tree_.mkdir("w");
    watch({w});  // its parent is not watched
    // Removing a folder ends its inotify watch, and the folder made next is a new one to the
    // kernel. The watcher has to register it again by itself, with no event from a watched parent
    // to help.
    fs::remove_all(w);
    fs::create_directory(w);
    // Gives the new registration time to take hold, and lets the batches from the removal and the
    // re-creation pass before the check.
    test::settle(*ch_);
    EXPECT_EQ(next_batch([&] { tree_.write("w/x", ""); }), Batch{w});
    // Also when a whole branch goes and comes back.
    std::string deep = tree_.mkdir("a/b/c");
    watch({w, deep});
    // The parents of the deep folder vanish as well, so its return can be noticed only after a and
    // a/b exist again.
    fs::remove_all(tree_.path("a"));
    test::settle(*ch_);
    fs::create_directories(deep);
    tree_.write("a/b/c/y", "");
    test::settle(*ch_);
    EXPECT_EQ(next_batch([&] { tree_.write("a/b/c/z", ""); }), Batch{deep});
}

TEST_F(RealWatch, AListedFolderThatAppearsLaterIsWatched) {
    std::string p = tree_.mkdir("p");
    std::string later = tree_.path("p/later");
    // A folder that does not exist yet is accepted in the list without an error.
    watch({p, later});
    EXPECT_EQ(next_batch([&] { fs::create_directory(later); }), (Batch{p, later}));
    EXPECT_EQ(next_batch([&] { tree_.write("p/later/x", ""); }), Batch{later});
    // Made with its contents at once, in a folder nobody watches: the folder
    // itself is reported, since what came before its watch was not seen.
    std::string q = tree_.path("q/r");
    // Even the parent of q is missing here, so two levels must appear before it can be watched.
    watch({p, later, q});
    Batch b = next_batch([&] {
        fs::create_directories(q + "/s");
        tree_.write("q/r/t", "");
    });
    // The subfolder s is not listed, so it is not named, and q appears once despite its two new
    // entries.
    EXPECT_EQ(b, Batch{q});
}

TEST_F(RealWatch, DroppingTheWatcherWhileABatchGathersSendsNothing) {
    // The fixture's own watcher has a debounce thread too; it must go, or the thread count at the
    // end could not reach zero.
    dw_.reset();
    std::string w = tree_.mkdir("w");
    // The drop must fall inside the debounce window; on a loaded machine the
    // pause can overrun it, so such a round is not judged and is tried again.
    bool judged = false;
    for (int round = 0; round < 10 && !judged; ++round) {
        // A channel for each round keeps a batch from a round that was not judged out of the next
        // one.
        auto ch = std::make_shared<qm::test::FakeChannel>();
        // Declared outside the block so that the result object ends first. While that object kept
        // a reference, the reset below would not be the last release and the watcher would live
        // on.
        std::shared_ptr<DirWatch> dw;
        {
            auto made = create_dir_watcher(ch);
            ASSERT_TRUE(made.ok()) << made.error().display();
            dw = made.value();
        }
        ASSERT_TRUE(set_watched_dirs(*dw, {w}).ok());
        auto t0 = Clock::now();
        tree_.write("w/x" + std::to_string(round), "");
        std::this_thread::sleep_for(20ms);
        dw.reset();
        // The clock is read after the drop, so this bounds the moment of the drop from above, with
        // 20 ms to spare. With a window of 120 ms, a round counts when less than 100 ms have
        // passed.
        if (Clock::now() - t0 >= kDebounce - 20ms) continue;
        judged = true;
        EXPECT_FALSE(ch->wait_for(1, 500ms));
    }
    EXPECT_TRUE(judged) << "the watcher was never dropped inside the debounce window";
    EXPECT_TRUE(qm::test::eventually([] { return qm::test::threads_named(kDebounceThreadName) == 0; }));
}

TEST(WatchLifecycle, CyclesLeaveNoInstanceOrThreadBehind) {
    auto idle = [] {
        return qm::test::threads_named(kDebounceThreadName) == 0 &&
               qm::test::threads_named(platform::InotifyHub::kThreadName) == 0 && qm::test::inotify_fds() == 0;
    };
    // Threads of earlier tests may still be ending, and the exact counts below need a start from
    // zero.
    ASSERT_TRUE(qm::test::eventually(idle));
    test::TempTree tree;
    std::string w = tree.mkdir("w");
    WatchTable state;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(fs_watch(state, "main", std::make_shared<qm::test::FakeChannel>()).ok());
        if (i == 0) {
            // One instance and one reader for the process, one debounce thread per window.
            ASSERT_TRUE(fs_watch(state, "qm-win-1", std::make_shared<qm::test::FakeChannel>()).ok());
            // Two windows share one inotify instance and one reader thread, while each has its own
            // debounce thread.
            EXPECT_EQ(qm::test::inotify_fds(), 1);
            EXPECT_EQ(qm::test::threads_named(platform::InotifyHub::kThreadName), 1);
            EXPECT_EQ(qm::test::threads_named(kDebounceThreadName), 2);
            ASSERT_TRUE(fs_unwatch(state, "qm-win-1").ok());
        }
        ASSERT_TRUE(fs_watch_dirs(state, "main", {w, tree.path("missing")}).ok());
        // Odd rounds replace a watcher that still has folders registered, without an unwatch
        // first; even rounds end it by unwatch alone. Both ways must release everything.
        if (i % 2) {
            ASSERT_TRUE(fs_watch(state, "main", std::make_shared<qm::test::FakeChannel>()).ok());
        }
        ASSERT_TRUE(fs_unwatch(state, "main").ok());
    }
    // The threads may end a little after the last unwatch returns, so the count is polled.
    EXPECT_TRUE(qm::test::eventually(idle)) << qm::test::threads_named(kDebounceThreadName) << " debounce threads, "
                                            << qm::test::inotify_fds() << " inotify descriptors";
}

}  // namespace
}  // namespace qm::files
