#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pty/pty_size.hpp"
#include "terminal/spawn_opts.hpp"

namespace qm::terminal {

struct ShellAlias {
    std::string name;
    std::string command;

    bool operator==(const ShellAlias&) const = default;
};

// What the shell launch builder needs to start a pane's shell.
struct ShellSpec {
    std::string prompt;
    std::vector<ShellAlias> aliases;
    std::string banner;
    std::optional<std::string> shell;
    std::optional<std::string> cwd;
    bool plain_prompt = false;
    bool show_user = true;
    bool show_host = true;
    bool show_dir = true;
    bool show_branch = true;
    bool show_time = false;
    bool show_exit = false;
    std::uint8_t dir_segments = 0;
    // Given to bash and zsh in kCommandKeyVariable; empty: none.
    std::string command_key;

    bool operator==(const ShellSpec&) const = default;
};

inline constexpr const char* kDefaultPromptTemplate = "{user} @ {cwd} $ ";

// The environment variable that hands a pane's command key to its start-up
// script, which moves it into a shell variable and takes it out of the
// environment before anything else starts.
inline constexpr const char* kCommandKeyVariable = "QM_COMMAND_KEY";

// Fills a ShellSpec from the request's options; cannot fail.
ShellSpec shell_spec_from_opts(const SpawnOpts& opts);

// The size of a new pane's pseudo-terminal: 80 x 24 when not given, each
// side raised to at least 1.
platform::PtySize pty_size_from_opts(const SpawnOpts& opts);

}  // namespace qm::terminal
