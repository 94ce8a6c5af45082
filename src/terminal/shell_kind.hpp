#pragma once
#include <string_view>

namespace qm::terminal {

enum class ShellKind { Bash, Zsh, Fish, PosixSh, Other };

// The kind of a shell from the file name of its text: the part after the
// last "/" or "\", lower-cased, without a final ".exe".
ShellKind shell_kind_of(std::string_view shell);

}  // namespace qm::terminal
