/*
 * Turns the text files and directories under Linux's /proc into small values. proc_stat reads one
 * process, all_processes applies it to each numeric entry, and the session and zombie queries
 * filter that list. Nothing is cached and processes may come and go during a scan, so a result is
 * only a snapshot. Whatever cannot be opened gives an empty result, not an error.
 */
#pragma once
// Reads of /proc for tests that check which processes and descriptors remain.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qm::testing {

struct ProcStat {
    pid_t pid = 0;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};

inline std::optional<ProcStat> proc_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process that has already ended and been reaped has no stat file, which ends here.
    if (!std::getline(in, line)) return std::nullopt;
    // The command name is in parentheses and may hold blanks: parse after the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skips the ')' and the blank after it. In "42 (a) b) S 1 42 42" the last ')' is at 8, so
    // parsing starts at 10 with the state "S".
    std::istringstream rest(line.substr(close + 2));
    ProcStat st;
    st.pid = pid;
    rest >> st.state >> st.ppid >> st.pgrp >> st.session;
    return st;
}

inline std::vector<ProcStat> all_processes() {
    std::vector<ProcStat> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Keeps only names that are numbers throughout: "self" gives 0, and "12x" leaves `end` on
        // the "x".
        if (pid <= 0 || *end) continue;
        if (auto st = proc_stat(static_cast<pid_t>(pid))) out.push_back(*st);
    }
    ::closedir(d);
    return out;
}

// Live (not zombie) processes of a session.
inline std::vector<pid_t> live_session_members(pid_t session) {
    std::vector<pid_t> out;
    for (const auto& p : all_processes())
        if (p.session == session && p.state != 'Z' && p.state != 'X') out.push_back(p.pid);
    return out;
}

inline std::vector<pid_t> zombie_children() {
    std::vector<pid_t> out;
    // Children of this process that have ended but have not been waited for.
    for (const auto& p : all_processes())
        if (p.ppid == ::getpid() && p.state == 'Z') out.push_back(p.pid);
    return out;
}

inline std::vector<std::string> open_fds(pid_t pid = 0) {
    std::string dir = pid ? "/proc/" + std::to_string(pid) + "/fd" : "/proc/self/fd";
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Listing the directory opens a descriptor of its own, which is left out for pid 0. For
        // another process that number may be a real entry, so it stays.
        if (!pid && name == std::to_string(own)) continue;
        out.push_back(name);
    }
    ::closedir(d);
    return out;
}

// A field of /proc/<pid>/status, such as "SigBlk".
inline std::string proc_status_field(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon belongs to the match, so "Sig" does not find "SigBlk:".
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) {
            auto v = line.substr(field.size() + 1);
            auto start = v.find_first_not_of(" \t");
            return start == std::string::npos ? "" : v.substr(start);
        }
    return "";
}

}  // namespace qm::testing
