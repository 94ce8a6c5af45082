/*
 * Finds the user's base folders from the environment, falling back to fixed places under the home
 * folder, or to /tmp. Nothing is cached: each call reads the environment again.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qm::platform {
namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset, so callers may look at the first
    // character.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> absolute_env(const char* name) {
    auto v = env(name);
    if (v && v->front() == '/') return v;
    return std::nullopt;
}

std::optional<std::string> under_home(const char* rel) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    std::string h = *home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // "/home/u/" and "/home/u" both give "/home/u/.cache"; a home of "/" gives "/.cache".
    return h == "/" ? std::string("/") + rel : h + "/" + rel;
}

}  // namespace

std::optional<std::string> home_dir() {
    if (auto h = env("HOME")) return h;
    return passwd_home_dir();
}

std::optional<std::string> passwd_home_dir() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no size; 16 KiB is used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A missing entry also returns 0, but leaves found null. The strings lie in buf, so the path
    // is copied out.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::string> xdg_data_home() {
    if (auto v = absolute_env("XDG_DATA_HOME")) return v;
    return under_home(".local/share");
}

std::optional<std::string> xdg_cache_home() {
    if (auto v = absolute_env("XDG_CACHE_HOME")) return v;
    return under_home(".cache");
}

std::optional<std::string> xdg_config_home() {
    if (auto v = absolute_env("XDG_CONFIG_HOME")) return v;
    return under_home(".config");
}

std::string temp_dir() {
    if (auto v = absolute_env("TMPDIR")) return *v;
    return "/tmp";
}

}  // namespace qm::platform
