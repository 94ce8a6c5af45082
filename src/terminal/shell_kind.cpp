#include "terminal/shell_kind.hpp"

#include <string>

namespace qm::terminal {

ShellKind shell_kind_of(std::string_view shell) {
    auto slash = shell.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    // ASCII lower-casing decides the same as full Unicode lower-casing here:
    // no other character lower-cases to any letter of the names compared.
    std::string name(base);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    if (name == "bash") return ShellKind::Bash;
    if (name == "zsh") return ShellKind::Zsh;
    if (name == "fish") return ShellKind::Fish;
    if (name == "sh" || name == "dash") return ShellKind::PosixSh;
    return ShellKind::Other;
}

}  // namespace qm::terminal
