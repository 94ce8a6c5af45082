#pragma once
#include <span>
#include <string>
#include <string_view>

#include "terminal/shell_kind.hpp"
#include "terminal/shell_setup.hpp"

namespace qm::terminal {

// The start-up script a bash or zsh pane sources: the kind's header, which
// loads the user's own start-up files, then the body of four parts joined by
// line feeds: prompt, OSC 7 hook, aliases with the `quillmere` function, and
// the banner. `kind` must be Bash or Zsh.
std::string compose_startup_script(ShellKind kind, std::string_view prompt_template, bool plain_prompt,
                                   std::span<const ShellAlias> aliases, std::string_view banner);

// The parts, for the composer and its tests.
std::string startup_header(ShellKind kind);
std::string prompt_part(ShellKind kind, std::string_view prompt_template, bool plain_prompt);
std::string plain_prompt_line(ShellKind kind, std::string_view prompt_template);
std::string framed_prompt_script(ShellKind kind);
std::string osc7_part(ShellKind kind);
std::string alias_part(ShellKind kind, std::span<const ShellAlias> aliases);
std::string banner_part(std::string_view banner);

// Whether a name may be an alias: non-empty, ASCII letters, digits, "-", "_".
bool is_valid_alias_name(std::string_view name);

}  // namespace qm::terminal
