#include "terminal/startup_script.hpp"

#include <stdexcept>

#include "terminal/shell_quote.hpp"

namespace qm::terminal {
namespace {

// printf turns \033 and \a into ESC and BEL. The first field is the pane's
// command key: the page acts only on commands that carry it, so that output of
// programs (a file shown with cat, a remote session) cannot drive the app. The
// arguments follow, joined by IFS's first character.
constexpr std::string_view kFunctionLine = "quillmere() { printf '\\033]5170;%s;%s\\a' \"${__qm_key-}\" \"$*\"; }\n";

// zsh draws a partial-line mark ahead of each prompt, sized for the width it
// knows. A command that opens the sidebar or the editor narrows the terminal
// before zsh hears of it, and the mark wraps onto a line of its own. The
// function prints nothing that moves the cursor, so it skips that one mark,
// and the option is back before the next command runs.
constexpr std::string_view kZshFunction = R"SH(quillmere() { printf '\033]5170;%s;%s\a' "${__qm_key-}" "$*"; __qm_hold_sp; }
__qm_hold_sp() {
  local r=$?
  if [[ -o prompt_sp ]]; then __qm_sp_held=1; unsetopt prompt_sp; fi
  return $r
}
__qm_release_sp() {
  if [[ -n ${__qm_sp_held-} ]]; then unset __qm_sp_held; setopt prompt_sp; fi
}
typeset -ga precmd_functions
[[ ${precmd_functions[(re)__qm_release_sp]} == __qm_release_sp ]] || precmd_functions+=(__qm_release_sp)
)SH";

std::string key_line() {
    const std::string var = kCommandKeyVariable;
    return "if [ -n \"${" + var + "-}\" ]; then __qm_key=$" + var + "; fi; unset " + var + "\n";
}

void require_script_kind(ShellKind kind) {
    if (kind != ShellKind::Bash && kind != ShellKind::Zsh)
        throw std::invalid_argument("start-up scripts exist for bash and zsh only");
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

}  // namespace

std::string startup_header(ShellKind kind) {
    require_script_kind(kind);
    if (kind == ShellKind::Bash)
        return "# Quillmere generated rcfile \u2014 do not edit\n" + key_line() +
               "if [ -f \"$HOME/.bash_profile\" ]; then . \"$HOME/.bash_profile\"\n"
               "elif [ -f \"$HOME/.bash_login\" ]; then . \"$HOME/.bash_login\"\n"
               "elif [ -f \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n"
               "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n";
    return "# Quillmere generated .zshrc \u2014 do not edit\n" + key_line() +
           "if [ -f \"${HOME}/.zprofile\" ]; then source \"${HOME}/.zprofile\"; fi\n"
           "if [ -f \"${HOME}/.zshrc\" ]; then source \"${HOME}/.zshrc\"; fi\n";
}

bool is_valid_alias_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string alias_part(ShellKind kind, std::span<const ShellAlias> aliases) {
    require_script_kind(kind);
    std::string out;
    for (const auto& a : aliases) {
        if (!is_valid_alias_name(a.name)) continue;
        out += "alias " + a.name + "=" + shell_single_quote(a.command) + "\n";
    }
    out += kind == ShellKind::Zsh ? kZshFunction : kFunctionLine;
    return out;
}

std::string banner_part(std::string_view banner) {
    if (banner.empty()) return {};
    // printf repeats its format for every argument: one output line per piece,
    // and %b expands backslash escapes such as colours.
    std::string out = "printf '%b\\n'";
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = banner.find('\n', start);
        std::string_view piece = banner.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        out += ' ';
        out += shell_single_quote(piece);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    out += '\n';
    return out;
}

std::string plain_prompt_line(ShellKind kind, std::string_view prompt_template) {
    require_script_kind(kind);
    const bool bash = kind == ShellKind::Bash;
    std::string text = replace_all(std::string(prompt_template), "{user}", bash ? "\\u" : "%n");
    text = replace_all(std::move(text), "{cwd}", bash ? "\\w" : "%~");
    return (bash ? "PS1=" : "PROMPT=") + shell_single_quote(text) + "\n";
}

std::string prompt_part(ShellKind kind, std::string_view prompt_template, bool plain_prompt) {
    return plain_prompt ? plain_prompt_line(kind, prompt_template) : framed_prompt_script(kind);
}

std::string compose_startup_script(ShellKind kind, std::string_view prompt_template, bool plain_prompt,
                                   std::span<const ShellAlias> aliases, std::string_view banner) {
    std::string script = startup_header(kind);
    script += prompt_part(kind, prompt_template, plain_prompt);
    script += '\n';
    script += osc7_part(kind);
    script += '\n';
    script += alias_part(kind, aliases);
    script += '\n';
    script += banner_part(banner);
    return script;
}

}  // namespace qm::terminal
