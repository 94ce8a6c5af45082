#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_read_result.hpp"
#include "common/json_value.hpp"

namespace qm::terminal {

// One shell alias as the page sends it.
struct AliasOpt {
    std::string name;
    std::string command;

    bool operator==(const AliasOpt&) const = default;
};

// Which segments the framed prompt shows.
struct PromptInfoOpt {
    bool user = true;
    bool host = true;
    bool dir = true;
    bool branch = true;
    bool time = false;
    bool exit_status = false;
    // Trailing path segments kept by the directory segment; 0: the whole
    // path, shortened in the middle.
    std::uint8_t dir_segments = 0;

    bool operator==(const PromptInfoOpt&) const = default;
};

// The "opts" of "spawn_pty". Every key is optional; absent and JSON null are
// the same. What the defaults are is decided where each value is used.
struct SpawnOpts {
    std::optional<std::uint16_t> cols;
    std::optional<std::uint16_t> rows;
    std::optional<std::string> cwd;
    std::optional<std::string> shell;
    std::optional<std::string> prompt;
    std::optional<std::string> prompt_style;
    std::optional<std::vector<AliasOpt>> aliases;
    std::optional<PromptInfoOpt> prompt_info;
    std::optional<std::string> banner;
    // The secret the pane's shell puts into its OSC 5170 commands; the page
    // acts on no command without it. Drawn by the core when absent.
    std::optional<std::string> command_key;

    bool operator==(const SpawnOpts&) const = default;
};

// The readers of "opts": each record in its object form (unknown keys
// ignored, the last of a repeated key winning) or its array form (the values
// in declaration order; PromptInfoOpt may leave off "dirSegments").
ReadResult<SpawnOpts> read_spawn_opts(const JsonValue& v);
ReadResult<PromptInfoOpt> read_prompt_info_opt(const JsonValue& v);
ReadResult<AliasOpt> read_alias_opt(const JsonValue& v);
// A command key: 16 to 128 ASCII letters, digits, "-" or "_". It lands in the
// shell's environment and is matched as the first field of the command text,
// so nothing that could end that field or the sequence may be in it.
ReadResult<std::string> read_command_key(const JsonValue& v);

}  // namespace qm::terminal
