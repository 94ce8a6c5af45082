#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "platform/pty/pty_command.hpp"
#include "terminal/shell_kind.hpp"
#include "terminal/shell_setup.hpp"

namespace qm::terminal {

// What the builder reads of the program's surroundings; tests substitute it.
struct LaunchEnv {
    // The environment a new command inherits (also where "SHELL" is read).
    platform::PtyCommand::Env env;
    // The user's profile folder, when known.
    std::optional<std::string> home;
    // The temporary folder for the generated start-up files.
    std::string temp_dir;
    // Whether the file information of a path can be read.
    std::function<bool(const std::string&)> exists;
    // Nanoseconds since 1970 for the generated names (negative before 1970).
    std::function<std::int64_t()> now_ns;

    static LaunchEnv from_process();
};

// The shell text to run: the requested shell, else "SHELL", else the first of
// /bin/bash, /bin/zsh and /bin/sh that exists, else "bash".
std::string choose_shell(const ShellSpec& spec, const LaunchEnv& env);

// The command that starts a pane's shell: program, arguments, environment,
// working folder, and for bash and zsh the generated start-up file written
// to the temporary folder. Fails with Io when that file cannot be written.
Result<platform::PtyCommand> build_shell_command(const ShellSpec& spec, const LaunchEnv& env);
inline Result<platform::PtyCommand> build_shell_command(const ShellSpec& spec) {
    return build_shell_command(spec, LaunchEnv::from_process());
}

// <temp>/<prefix>-<pid>-<nanoseconds since 1970>, with 0 nanoseconds for a
// clock set before 1970.
std::string unique_temp_path(std::string_view prefix, const std::string& temp_dir, std::int64_t now_ns);
std::string unique_temp_path(std::string_view prefix);

std::int64_t system_clock_ns();

}  // namespace qm::terminal
