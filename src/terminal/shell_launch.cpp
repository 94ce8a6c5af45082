/*
 * Turns a pane's settings into a command that is ready to start its interactive shell. The chosen
 * shell text gives both the program and, through its file name, the kind, which decides how the
 * generated start-up script is handed over: bash gets a file path as an argument, zsh a folder in
 * its environment, and other shells neither. The script is written before the command is returned,
 * so a failed write yields an error and no command. Environment, folders, file checks and clock
 * come in through LaunchEnv, so the same steps can run on substituted values.
 */
#include "terminal/shell_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "common/unicode_text.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_files.hpp"
#include "terminal/startup_script.hpp"
#include "terminal/sys_errors.hpp"

namespace qm::terminal {
namespace {

// Blank means absent; otherwise the untrimmed value is used.
bool given(const std::optional<std::string>& v) { return v && !is_blank(*v); }

// Looks at the command's own environment, so it must hold the inherited variables by then. An
// empty value counts as unset: `LANG=""` alone gives false.
bool locale_is_set(const platform::PtyCommand& cmd) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        auto v = cmd.get_env(name);
        if (v && !v->empty()) return true;
    }
    return false;
}

// `std::to_string` takes no 128-bit number, so the digits are peeled off from the right and put in
// front: 305 grows as "5", "05", "305". Zero needs its own case, as the loop would leave the text
// empty.
std::string decimal(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string digits;
    while (v > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return digits;
}

void set_environment(platform::PtyCommand& cmd, const ShellSpec& spec) {
    cmd.set_env("TERM", "xterm-256color");
    cmd.set_env("COLORTERM", "truecolor");
    // Only the character type is set, so non-ASCII text such as the prompt's frame is handled as
    // UTF-8 while message language and sort order stay as they were.
    if (!locale_is_set(cmd)) cmd.set_env("LC_CTYPE", "C.UTF-8");
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    // An off switch is written as "0", not left out: the scripts take an unset QM_SHOW_USER as 1,
    // and an inherited value would otherwise stay in force.
    cmd.set_env("QM_SHOW_USER", flag(spec.show_user));
    cmd.set_env("QM_SHOW_HOST", flag(spec.show_host));
    cmd.set_env("QM_SHOW_DIR", flag(spec.show_dir));
    cmd.set_env("QM_SHOW_BRANCH", flag(spec.show_branch));
    cmd.set_env("QM_SHOW_TIME", flag(spec.show_time));
    cmd.set_env("QM_SHOW_EXIT", flag(spec.show_exit));
    cmd.set_env("QM_DIR_SEGMENTS", std::to_string(spec.dir_segments));
}

// Calling an empty `std::function` throws, so a LaunchEnv without a clock falls back to the
// system's.
std::int64_t now(const LaunchEnv& env) { return env.now_ns ? env.now_ns() : system_clock_ns(); }

std::string script_for(ShellKind kind, const ShellSpec& spec) {
    return compose_startup_script(kind, spec.prompt, spec.plain_prompt, spec.aliases, spec.banner);
}

}  // namespace

LaunchEnv LaunchEnv::from_process() {
    LaunchEnv env;
    env.env = platform::PtyCommand::process_env();
    env.home = platform::home_dir();
    env.temp_dir = platform::temp_dir();
    // `stat` follows links and accepts any kind of file; it does not tell whether the path can be
    // executed.
    env.exists = [](const std::string& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    };
    env.now_ns = system_clock_ns;
    return env;
}

std::string choose_shell(const ShellSpec& spec, const LaunchEnv& env) {
    if (given(spec.shell)) return *spec.shell;
    auto it = env.env.find("SHELL");
    // A value that is blank or not UTF-8 is passed over as if SHELL were unset.
    if (it != env.env.end() && is_valid_utf8(it->second) && !is_blank(it->second)) return it->second;
    for (const char* candidate : {"/bin/bash", "/bin/zsh", "/bin/sh"})
        if (env.exists && env.exists(candidate)) return candidate;
    return "bash";
}

Result<platform::PtyCommand> build_shell_command(const ShellSpec& spec, const LaunchEnv& env) {
    const std::string shell = choose_shell(spec, env);
    const ShellKind kind = shell_kind_of(shell);
    // The inherited environment goes in first, because `set_environment` checks it for a locale
    // and then overrides single entries.
    platform::PtyCommand cmd(shell, env.env);
    set_environment(cmd, spec);

    // Only the generated start-up reads the key; other shells never see it.
    if ((kind == ShellKind::Bash || kind == ShellKind::Zsh) && !spec.command_key.empty())
        cmd.set_env(kCommandKeyVariable, spec.command_key);
    if (kind == ShellKind::Bash) {
        std::string path = unique_temp_path("quillmere-bashrc", env.temp_dir, now(env));
        if (auto w = platform::write_private_file(path, script_for(kind, spec)); !w) return io_error(w.error());
        // The path goes to bash byte for byte: a name that is not UTF-8 must
        // still name the file just written.
        cmd.add_arg("--rcfile");
        cmd.add_arg(path);
    } else if (kind == ShellKind::Zsh) {
        std::string folder = unique_temp_path("quillmere-zdotdir", env.temp_dir, now(env));
        auto dir = platform::make_private_dir(folder);
        if (!dir) return io_error(dir.error());
        // Written through the folder handle just obtained, under the fixed name zsh looks for in
        // ZDOTDIR.
        if (auto w = platform::write_private_file_at(dir->get(), ".zshrc", script_for(kind, spec)); !w)
            return io_error(w.error());
        cmd.set_env("ZDOTDIR", folder);
    }
    // Bash reads the `--rcfile` only when interactive, and accepts long options only before
    // single-letter ones, so `-i` must come last.
    cmd.add_arg("-i");

    // Native paths need no conversion here: the folder is used as given.
    if (given(spec.cwd))
        cmd.set_cwd(*spec.cwd);
    else if (env.home)
        cmd.set_cwd(*env.home);
    return cmd;
}

std::int64_t system_clock_ns() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
}

// The process id separates running programs, the time separates calls within one. For process 42,
// prefix "p", folder "/tmp" and time 5 the result is "/tmp/p-42-5". An empty folder gives a
// relative name.
std::string unique_temp_path(std::string_view prefix, const std::string& temp_dir, std::int64_t now_ns) {
    unsigned __int128 nanos = now_ns > 0 ? static_cast<unsigned __int128>(now_ns) : 0;
    std::string name = std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + decimal(nanos);
    if (temp_dir.empty() || temp_dir.back() == '/') return temp_dir + name;
    return temp_dir + "/" + name;
}

std::string unique_temp_path(std::string_view prefix) {
    return unique_temp_path(prefix, platform::temp_dir(), system_clock_ns());
}

}  // namespace qm::terminal
