// The process's inotify instance: kinds and paths of events, registrations shared
// by inode, directories that appear later, and overflow.
#include "platform/inotify/inotify_hub.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/inotify/inotify_watcher.hpp"
#include "support/patience.hpp"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records every delivery; can hold the reader thread inside a call.
class Recorder final : public WatchHandler {
public:
    // Waiting on the condition variable releases the mutex, so the test can still call hold(false)
    // while a delivery is stuck here. A rescan is only counted, its paths ignored, and a result
    // that is not a WatchEvent leaves no record.
    void handle(const WatchResult& r) override {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !hold_; });
        if (auto* e = std::get_if<WatchEvent>(&r)) {
            if (e->rescan) {
                ++rescans_;
            } else {
                for (const auto& p : e->paths) seen_.push_back(describe(*e) + " " + p);
            }
        }
        cv_.notify_all();
    }
    static std::string describe(const WatchEvent& e) {
        switch (e.kind) {
            case WatchKind::Create: return "create";
            case WatchKind::Remove: return "remove";
            // A move is reported as a Modify of the name, so both the old and the new path show up
            // as "rename".
            case WatchKind::Modify: return e.modify == ModifyKind::Name ? "rename" : "modify";
            default: return "other";
        }
    }
    // Waits until `line` has been seen; then forgets everything seen so far.
    bool saw(const std::string& line, std::chrono::milliseconds timeout = test::kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The whole list is searched, so other events may come before or after the line and order
        // is not checked. The list is emptied on a timeout as well.
        bool ok = cv_.wait_for(lock, timeout, [&] { return std::find(seen_.begin(), seen_.end(), line) != seen_.end(); });
        seen_.clear();
        return ok;
    }
    std::vector<std::string> seen_after(std::chrono::milliseconds quiet) {
        // Sleeps without the lock so that deliveries can still be recorded. This is how a test
        // shows that nothing arrived, which no condition could signal.
        std::this_thread::sleep_for(quiet);
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(seen_, {});
    }
    bool rescanned(std::chrono::milliseconds timeout = test::kPatience) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count is never reset, so one rescan satisfies every later call.
        return cv_.wait_for(lock, timeout, [&] { return rescans_ > 0; });
    }
    // A test that holds must also release, or the reader thread stays inside handle.
    void hold(bool h) {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = h;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    // Serves both directions, recorded events for the test and the release of hold_ for the
    // reader, hence notify_all throughout.
    std::condition_variable cv_;
    std::vector<std::string> seen_;
    int rescans_ = 0;
    bool hold_ = false;
};

// Gives each test a fresh folder. Watchers are locals of the test body, so they are gone before
// the destructor removes the tree.
class HubTest : public ::testing::Test {
protected:
    HubTest() {
        std::string tmpl = (fs::temp_directory_path() / "qm-hub-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
    }
    ~HubTest() override { fs::remove_all(root_); }
    std::unique_ptr<DirWatcher> watcher(std::shared_ptr<Recorder> r) {
        auto made = create_inotify_watcher(std::move(r));
        // If creation failed, std::get throws and the test ends there.
        return std::move(std::get<std::unique_ptr<DirWatcher>>(made));
    }
    std::string path(const std::string& rel) const { return (root_ / rel).string(); }
    void touch(const std::string& rel) const { std::ofstream(root_ / rel) << ""; }

    fs::path root_;
};

TEST_F(HubTest, EventKindsAndPaths) {
    auto rec = std::make_shared<Recorder>();
    auto w = watcher(rec);
    fs::create_directories(path("w/d"));
    ASSERT_EQ(w->watch(path("w")), 0);
    ASSERT_EQ(w->watch(path("w/d")), 0);
    touch("w/f");
    EXPECT_TRUE(rec->saw("create " + path("w/f")));
    fs::rename(path("w/f"), path("w/g"));
    // The matching event for w/g may arrive after the list was cleared; it does no harm, as the
    // next wait looks for w/h.
    EXPECT_TRUE(rec->saw("rename " + path("w/f")));
    fs::rename(path("w/g"), path("w/h"));
    EXPECT_TRUE(rec->saw("rename " + path("w/h")));
    fs::remove(path("w/h"));
    EXPECT_TRUE(rec->saw("remove " + path("w/h")));
    // The watched folder itself moving and going.
    fs::rename(path("w/d"), path("w/e"));
    EXPECT_TRUE(rec->saw("rename " + path("w/d")));
    fs::create_directory(path("w/d"));
    EXPECT_TRUE(rec->saw("create " + path("w/d")));
    fs::remove(path("w/d"));
    EXPECT_TRUE(rec->saw("remove " + path("w/d")));
    // Root-level names are joined without a doubled separator.
    ASSERT_EQ(w->watch("/"), 0);
    // The result tells whether a registration was ended, so the second call returns false.
    EXPECT_TRUE(w->unwatch("/"));
    EXPECT_FALSE(w->unwatch("/"));
}

TEST_F(HubTest, RefusedAndWaitingPaths) {
    auto w = watcher(std::make_shared<Recorder>());
    touch("file");
    // Zero means the path was accepted.
    EXPECT_NE(w->watch("relative/dir"), 0);
    EXPECT_NE(w->watch(""), 0);
    EXPECT_NE(w->watch(path("file")), 0);       // not a folder
    EXPECT_NE(w->watch(path("file/below")), 0);  // a file in the way
    EXPECT_EQ(w->watch(path("not/yet")), 0);      // waits for its creation
    EXPECT_TRUE(w->unwatch(path("not/yet")));
}

TEST_F(HubTest, SharedInodesAreCountedPerRegistration) {
    fs::create_directories(path("w"));
    fs::create_directory_symlink(path("w"), path("link"));
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    auto wa = watcher(a);
    auto wb = watcher(b);
    // Three registrations now rest on one inode, for which inotify hands out a single descriptor.
    // It must outlive the first two unwatch calls, or the later events for b would be lost.
    ASSERT_EQ(wa->watch(path("w")), 0);
    ASSERT_EQ(wa->watch(path("link")), 0);
    ASSERT_EQ(wb->watch(path("w")), 0);
    // One descriptor, each registration forming paths from its own string.
    touch("w/1");
    EXPECT_TRUE(a->saw("create " + path("link/1")));
    EXPECT_TRUE(b->saw("create " + path("w/1")));
    EXPECT_TRUE(wa->unwatch(path("w")));
    touch("w/2");
    EXPECT_TRUE(a->saw("create " + path("link/2")));
    EXPECT_TRUE(b->saw("create " + path("w/2")));
    EXPECT_TRUE(wa->unwatch(path("link")));
    touch("w/3");
    EXPECT_TRUE(b->saw("create " + path("w/3")));
    EXPECT_TRUE(a->seen_after(200ms).empty());
    // A watcher that goes ends only its own registrations.
    wa.reset();
    touch("w/4");
    EXPECT_TRUE(b->saw("create " + path("w/4")));
}

TEST_F(HubTest, OverflowIsARescanForEveryWatcher) {
    long max_queued = 16384;
    // If the file cannot be opened, the extraction leaves the default in place.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
    fs::create_directories(path("w"));
    auto busy = std::make_shared<Recorder>();
    auto idle = std::make_shared<Recorder>();  // no registration of its own
    auto wb = watcher(busy);
    auto wi = watcher(idle);
    ASSERT_EQ(wb->watch(path("w")), 0);
    // Hold the reader inside a call while the kernel's queue fills up.
    busy->hold(true);
    // This first event gets the reader stuck in handle, and the pause below gives it time to get
    // there before the flood.
    touch("w/first");
    std::this_thread::sleep_for(50ms);
    // Each round queues at least a create and a remove, which differ and so are not merged. With a
    // limit of 16384 the loop runs 8194 times, giving at least 16388 events.
    for (long i = 0; i <= max_queued / 2 + 1; ++i) {
        int fd = ::open(path("w/x").c_str(), O_CREAT | O_WRONLY, 0600);
        ::close(fd);
        ::unlink(path("w/x").c_str());
    }
    busy->hold(false);
    EXPECT_TRUE(busy->rescanned());
    // The kernel's overflow event belongs to no watched folder, so even a watcher without
    // registrations must be told.
    EXPECT_TRUE(idle->rescanned());
}

}  // namespace
}  // namespace qm::platform
