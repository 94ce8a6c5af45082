/*
 * Backs the tests with state they can steer and inspect afterwards. FakeClock feeds its two
 * counters into a RemoteTuning, which a RemoteState then uses as its sense of time. FakeEvents
 * takes the place of the application handle, guards its lists with one mutex and hands out copies,
 * so a test can look at them while other threads send. The free functions read files and modes
 * back for comparison.
 */
#pragma once
// Shared pieces of the remote-control tests: a private temporary folder, a
// clock the test moves by hand, and a stand-in for the pages that records
// every event sent to them.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "port/app_handle.hpp"
#include "remote/remote_state.hpp"
#include "remote/remote_tuning.hpp"

namespace qm::remote::testing {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and it
        // creates the folder with mode 0700.
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-remote-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights come back first, because a folder without write or search permission cannot
        // be emptied. The error_code overloads keep a failed clean-up from throwing out of the
        // destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Starts at a fixed instant and moves only when told to.
struct FakeClock {
    // Both counters hold nanoseconds since their clock's epoch. They are atomic so that other
    // threads can read the time while the test moves it.
    std::atomic<std::int64_t> steady_ns{1'000'000'000'000};
    std::atomic<std::int64_t> system_ns{1'772'694'542'000'000'000};  // 2026-03-05T07:09:02Z

    // Moves both clocks by the same amount, but in two atomic steps, so a reader on another thread
    // can catch one moved and the other not yet.
    void advance(std::chrono::nanoseconds d) {
        steady_ns += d.count();
        system_ns += d.count();
    }
    // Jumps the wall clock alone, as a change of the system time would; spans measured on the
    // steady clock stay as they were.
    void set_system(std::chrono::system_clock::time_point t) {
        system_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }
    // Keeps the standard settings and replaces just the two time sources. The lambdas capture
    // this, so the clock has to outlive whatever holds the returned tuning.
    RemoteTuning tuning() {
        RemoteTuning t = RemoteTuning::standard();
        t.steady_now = [this] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steady_ns.load()));
        };
        t.system_now = [this] {
            // The system clock's own tick can be coarser than a nanosecond, and that narrowing
            // needs an explicit cast.
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(system_ns.load())));
        };
        return t;
    }
};

class FakeEvents : public port::AppHandle {
public:
    using Listener = port::EventCallback;

    port::StateRegistry& states() override { return states_; }
    bool deliver = true;  // false: every send reports a failure

    struct Sent {
        std::string window;  // empty: every window
        std::string event;
        std::string payload;
    };

    // The event is recorded whatever deliver says, so a send reported as failed still shows up in
    // sent() and count().
    bool emit(std::string_view event, std::string payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({"", std::string(event), std::move(payload)});
        return deliver;
    }
    bool emit_to(std::string_view window, std::string_view event, std::string payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({std::string(window), std::string(event), std::move(payload)});
        return deliver;
    }

    std::uint64_t listen(std::string event, Listener listener) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The key uses the current id, which is raised only on return, with the lock still held.
        // Ids start at 1 and are not reused, so an old id passed to unlisten removes nobody else's
        // listener.
        listeners_.emplace(next_listener_, std::make_pair(std::move(event), std::move(listener)));
        return next_listener_++;
    }
    void unlisten(std::uint64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.erase(id);
    }
    // Calls the listeners of `event`, as an application-wide emit would.
    void fire(const std::string& event, const std::string& payload) {
        // Callbacks are copied under the lock and run after its release, so a listener may itself
        // emit, listen or unlisten without deadlocking. One that is removed during the round still
        // gets this call.
        std::vector<Listener> calls;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [id, l] : listeners_)
                if (l.first == event) calls.push_back(l.second);
        }
        for (auto& call : calls) call(payload);
    }
    std::size_t listener_count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return listeners_.size();
    }

    std::vector<Sent> sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::size_t count(const std::string& event) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const auto& s : sent_) n += s.event == event;
        return n;
    }

private:
    port::StateRegistry states_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::map<std::uint64_t, std::pair<std::string, Listener>> listeners_;
    std::uint64_t next_listener_ = 1;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines.
inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Describes a link itself instead of its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits; 0 also stands for a path that could not be examined.
inline unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace qm::remote::testing
