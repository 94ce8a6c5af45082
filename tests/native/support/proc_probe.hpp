#pragma once
// Looks at this process through /proc: its threads by name and its inotify
// instances, to show that watchers leave nothing behind.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "patience.hpp"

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

}  // namespace qm::test
