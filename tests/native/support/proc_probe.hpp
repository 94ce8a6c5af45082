#pragma once
// Looks at this process through /proc: its threads by name and its inotify
// instances, to show that watchers leave nothing behind.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace qm::test {

// Threads of this process whose name is `name`.
inline int threads_named(const std::string& name) {
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    return n;
}

// Open descriptors of this process that are inotify instances.
inline int inotify_fds() {
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code e2;
        auto target = std::filesystem::read_symlink(fd.path(), e2);
        if (!e2 && target.string() == "anon_inode:inotify") ++n;
    }
    return n;
}

// Polls `done` until it holds or the timeout passes.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace qm::test
