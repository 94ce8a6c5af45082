#pragma once
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace qm::files::test {

// A fresh folder under the temp folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return st.st_mode & 07777;
}

// Runs `body` in a forked child as the unprivileged user "nobody", so that permission
// checks apply (root, also root of a user namespace, passes them all) and the test's
// files belong to someone else. The result is `body`'s return value, which must not
// be `cannot_drop`; none when this process cannot become "nobody" (not root, or a
// user namespace without that user), and the caller skips.
inline std::optional<int> run_unprivileged(const std::function<int()>& body) {
    constexpr int cannot_drop = 77;
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        constexpr uid_t nobody = 65534;
        if (::geteuid() != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(cannot_drop);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == cannot_drop) return std::nullopt;
    return WEXITSTATUS(status);
}

// Runs `body` unprivileged and expects it to answer 0; skips the rest of the test
// where privileges cannot be dropped.
#define QM_EXPECT_UNPRIVILEGED(...)                                                        \
    do {                                                                                    \
        std::optional<int> qm_code = ::qm::files::test::run_unprivileged(__VA_ARGS__);          \
        if (!qm_code) GTEST_SKIP() << "cannot switch to the user nobody to test permissions"; \
        EXPECT_EQ(*qm_code, 0);                                                             \
    } while (0)

}  // namespace qm::files::test
