#include "platform/pty/pty_spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include "platform/pty/pidfd.hpp"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <vector>

namespace qm::platform {
namespace {

// What execvp would search when PATH is unset.
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool is_executable_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path as execve needs it. Looked up here rather than by
// posix_spawnp, which would search this process's PATH, not the command's.
SysResult<std::string> resolve_program(const PtyCommand& command) {
    const std::string& program = command.program();
    if (program.empty()) return SysError{"start the shell: empty program name", ENOENT};
    if (program.find('/') != std::string::npos) return program;
    std::string path = command.get_env("PATH").value_or(std::string(kDefaultPath));
    int first_error = ENOENT;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        if (first_error == ENOENT && ::access(candidate.c_str(), F_OK) == 0) first_error = EACCES;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return SysError{"start " + program + " (looked up in PATH)", first_error};
}

// posix_spawn reports only an errno; a missing working folder is named here
// so that the message says which step failed.
SysResult<> check_cwd(const std::optional<std::string>& cwd) {
    if (!cwd) return Done{};
    struct stat st{};
    if (::stat(cwd->c_str(), &st) != 0) return SysError{"change to working folder " + *cwd, errno};
    if (!S_ISDIR(st.st_mode)) return SysError{"change to working folder " + *cwd, ENOTDIR};
    return Done{};
}

class SpawnAttrs {
public:
    SpawnAttrs() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttrs() {
        if (ok_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttrs(const SpawnAttrs&) = delete;
    SpawnAttrs& operator=(const SpawnAttrs&) = delete;
    posix_spawnattr_t* get() { return ok_ ? &attr_ : nullptr; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return ok_ ? &actions_ : nullptr; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

SysResult<PtyChild> spawn_in_pty(const PtySlave& slave, const PtyCommand& command) {
    auto program = resolve_program(command);
    if (!program) return program.error();
    if (auto cwd = check_cwd(command.cwd()); !cwd) return cwd.error();

    // Everything the child needs is built before it exists.
    std::vector<char*> argv;
    for (const auto& a : command.args()) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_lines;
    env_lines.reserve(command.env().size());
    for (const auto& [k, v] : command.env()) env_lines.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);

    SpawnAttrs attrs;
    FileActions actions;
    if (!attrs.get() || !actions.get()) return SysError{"start the shell: prepare spawn attributes", ENOMEM};

    // The program ignores or handles some signals (SIGPIPE among them); the
    // shell must start with every default and nothing blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (::posix_spawnattr_setflags(attrs.get(), flags) != 0 || ::posix_spawnattr_setsigdefault(attrs.get(), &all) != 0 ||
        ::posix_spawnattr_setsigmask(attrs.get(), &none) != 0)
        return SysError{"start the shell: set spawn attributes", EINVAL};

    // The session is created before the file actions run, so opening the
    // slave without O_NOCTTY makes it the controlling terminal.
    int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, slave.path.c_str(), O_RDWR, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), 0, 1);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), 0, 2);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc == 0 && command.cwd()) rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), command.cwd()->c_str());
    if (rc != 0) return SysError{"start the shell: set spawn file actions", rc};

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, program->c_str(), actions.get(), attrs.get(), argv.data(), envp.data());
    if (rc != 0) return SysError{"start " + *program, rc};

    // The child is ours until we reap it, so its pid cannot be reused before
    // the pidfd refers to it.
    OwnedFd pidfd(::pidfd_open(pid, 0));
    if (!pidfd) {
        int e = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return SysError{"open pidfd", e};
    }
    return PtyChild(pid, std::move(pidfd), slave.terminal);
}

}  // namespace qm::platform
