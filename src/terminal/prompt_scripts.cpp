// The shell code of the framed prompt and of the OSC 7 hook. The path
// functions are written once for both shells; everything else per shell.
#include <stdexcept>
#include <string>

#include "terminal/startup_script.hpp"

namespace qm::terminal {
namespace {

// These functions run unchanged in bash and zsh, each printing its result for the caller to
// capture. `__qm_tail_segs` moves segments from the end of `rest` to the front of `out`: `/a/b/c`
// with 2 gives `b/c`, while 3 empties `rest`, so the path is printed whole with its leading slash.
// `__qm_dir` strips leading zeros because `$((n - 1))` would read `08` as octal and fail, and caps
// long numbers before they can overflow. `__qm_tilde` cuts by the length of HOME, which holds
// because `tr` swaps single letters: with HOME `/c/Users/Me`, `/c/users/me/proj` becomes `~/proj`.
constexpr const char* kPathFunctions = R"SH(
# Shortens a deep path in the middle: /c/Users/me/proj -> /c/.../proj.
__qm_compact() {
  local p="$1" slashes="${1//[!\/]/}" rest
  if [ "${#slashes}" -lt 3 ]; then printf '%s' "$p"; return 0; fi
  rest="${p#*/}"
  printf '%s/%s/.../%s' "${p%%/*}" "${rest%%/*}" "${p##*/}"
}
# Keeps the last N segments of a path; the whole path when it has no more.
__qm_tail_segs() {
  local p="${1%/}" n="$2" out rest
  if [ -z "$p" ] || [ "$n" -lt 1 ]; then printf '%s' "$1"; return 0; fi
  out="${p##*/}"
  case "$p" in */*) rest="${p%/*}" ;; *) rest="$p" ;; esac
  while [ "$n" -gt 1 ] && [ -n "$rest" ]; do
    case "$rest" in
      */*) out="${rest##*/}/$out"; rest="${rest%/*}" ;;
      *) out="$rest/$out"; rest= ;;
    esac
    n=$((n - 1))
  done
  if [ -z "$rest" ]; then printf '%s' "$p"; else printf '%s' "$out"; fi
}
# QM_DIR_SEGMENTS above 0 keeps that many segments; 0, empty or not a
# number shows the whole path, shortened in the middle.
__qm_dir() {
  local s="${QM_DIR_SEGMENTS:-0}"
  case "$s" in *[!0123456789]*) s=0 ;; esac
  while [ "${#s}" -gt 1 ] && [ "${s#0}" != "$s" ]; do s="${s#0}"; done
  if [ "${#s}" -gt 9 ]; then s=999999999; fi
  if [ "$s" -gt 0 ]; then __qm_tail_segs "$1" "$s"; else __qm_compact "$1"; fi
}
# Shows the home folder as ~, also when the folder reaches the shell in
# other letter case than HOME holds.
__qm_tilde() {
  local p="$1" h="${HOME-}" lp lh
  if [ -z "$h" ]; then printf '%s' "$p"; return 0; fi
  if [ "$p" = "$h" ]; then printf '~'; return 0; fi
  case "$p" in "$h"/*) printf '~%s' "${p:${#h}}"; return 0 ;; esac
  case "$p$h" in
    *[ABCDEFGHIJKLMNOPQRSTUVWXYZ]*)
      lp=$(printf '%s' "$p" | tr 'A-Z' 'a-z')
      lh=$(printf '%s' "$h" | tr 'A-Z' 'a-z')
      if [ "$lp" = "$lh" ]; then printf '~'; return 0; fi
      case "$lp" in "$lh"/*) printf '~%s' "${p:${#h}}"; return 0 ;; esac
      ;;
  esac
  printf '%s' "$p"
}
)SH";

// Folder and branch names are never read as prompt code: PS1 only refers to
// the variables holding them, which bash does not expand a second time.
constexpr const char* kBashPrompt = R"SH(__qm_prompt() {
  local ec=$?
  local r='\[\e[1;31m\]' w='\[\e[1;37m\]' b='\[\e[1;34m\]' y='\[\e[1;33m\]' c='\[\e[1;36m\]' g='\[\e[1;32m\]' z='\[\e[0m\]'
  local line="${r}┌" who= dir br
  if [ "${QM_SHOW_USER-1}" = 1 ] && [ "${QM_SHOW_HOST-1}" = 1 ]; then who='\u@\h'
  elif [ "${QM_SHOW_USER-1}" = 1 ]; then who='\u'
  elif [ "${QM_SHOW_HOST-1}" = 1 ]; then who='\h'
  fi
  if [ -n "$who" ]; then line+="─[${w}${who}${r}]"; fi
  __qm_dir_text= __qm_branch_text=
  if [ "${QM_SHOW_DIR-1}" = 1 ]; then __qm_dir_text=$(__qm_dir "$(__qm_tilde "$PWD")"); fi
  if [ "${QM_SHOW_BRANCH-1}" = 1 ]; then __qm_branch_text=$(git symbolic-ref --quiet --short HEAD 2>/dev/null); fi
  if shopt -q promptvars; then
    dir='${__qm_dir_text}' br='${__qm_branch_text}'
  else
    dir="${__qm_dir_text//\\/\\\\}" br="${__qm_branch_text//\\/\\\\}"
  fi
  if [ "${QM_SHOW_DIR-1}" = 1 ]; then line+="─[${b}${dir}${r}]"; fi
  if [ -n "$__qm_branch_text" ]; then line+="─[${y}${br}${r}]"; fi
  if [ "${QM_SHOW_TIME-0}" = 1 ]; then line+="─[${c}\t${r}]"; fi
  if [ "${QM_SHOW_EXIT-0}" = 1 ] && [ "$ec" != 0 ]; then line+="─[${r}✗ ${ec}${r}]"; fi
  PS1="${line}\n${r}└──╼ ${g}\\\$ ${z}"
  return $ec
}
case "${PROMPT_COMMAND-}" in
  *__qm_prompt*) ;;
  *) PROMPT_COMMAND="__qm_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
esac
)SH";

// Every "%" of a folder or branch name is doubled, so zsh shows it instead of
// reading a prompt escape; with prompt_subst the prompt refers to variables,
// whose values zsh does not expand a second time.
constexpr const char* kZshPrompt = R"SH(__qm_prompt() {
  local ec=$?
  local subst=0 bang=0
  [[ -o prompt_subst ]] && subst=1
  [[ -o prompt_bang ]] && bang=1
  emulate -L zsh
  local line='%F{red}┌' who= d= b= dref bref
  if [[ ${QM_SHOW_USER-1} = 1 && ${QM_SHOW_HOST-1} = 1 ]]; then who='%n@%m'
  elif [[ ${QM_SHOW_USER-1} = 1 ]]; then who='%n'
  elif [[ ${QM_SHOW_HOST-1} = 1 ]]; then who='%m'
  fi
  [[ -n $who ]] && line+="─[%F{white}${who}%F{red}]"
  [[ ${QM_SHOW_DIR-1} = 1 ]] && d=$(__qm_dir "$(__qm_tilde "$PWD")")
  [[ ${QM_SHOW_BRANCH-1} = 1 ]] && b=$(git symbolic-ref --quiet --short HEAD 2>/dev/null)
  d=${d//\%/%%} b=${b//\%/%%}
  if (( bang )); then d=${d//\!/!!} b=${b//\!/!!}; fi
  dref=$d bref=$b
  if (( subst )); then
    __qm_dir_text=$d __qm_branch_text=$b
    dref='${__qm_dir_text}' bref='${__qm_branch_text}'
  fi
  [[ ${QM_SHOW_DIR-1} = 1 ]] && line+="─[%F{blue}${dref}%F{red}]"
  [[ -n $b ]] && line+="─[%F{yellow}${bref}%F{red}]"
  [[ ${QM_SHOW_TIME-0} = 1 ]] && line+="─[%F{cyan}%*%F{red}]"
  [[ ${QM_SHOW_EXIT-0} = 1 && $ec != 0 ]] && line+="─[%F{red}✗ ${ec}%F{red}]"
  PROMPT="${line}"$'\n'"%F{red}└──╼ %F{green}%# %f"
  return $ec
}
typeset -ga precmd_functions
[[ ${precmd_functions[(re)__qm_prompt]} == __qm_prompt ]] || precmd_functions+=(__qm_prompt)
)SH";

// Reports the working folder as a file URL before every prompt; the byte
// loop runs only when the folder holds a byte that needs encoding.
constexpr const char* kBashOsc7 = R"SH(
# Reports the working folder to the terminal (OSC 7), percent-encoded byte by byte.
__qm_osc7() {
  local ec=$? p="$PWD" out= c i LC_ALL=C
  case "$p" in
    *[!a-zA-Z0-9._~/-]*)
      for (( i = 0; i < ${#p}; i++ )); do
        c="${p:i:1}"
        case "$c" in
          [a-zA-Z0-9._~/-]) out+="$c" ;;
          *) printf -v c '%%%02X' "'$c"; out+="$c" ;;
        esac
      done ;;
    *) out="$p" ;;
  esac
  printf '\033]7;file://%s%s\a' "${HOSTNAME:-localhost}" "$out"
  return $ec
}
case "${PROMPT_COMMAND-}" in
  *__qm_osc7*) ;;
  *) PROMPT_COMMAND="__qm_osc7${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
esac
)SH";

// The zsh twin of the bash hook differs where the shells do: string indexes start at 1, and
// `no_multibyte` makes `${p[i]}` one byte, so a character of several bytes is encoded piece by
// piece. `emulate -L zsh` keeps both settings inside the function. In `/x#1` the byte at index 3
// is `#`, whose code 0x23 is printed as `%23`, giving `/x%231`. The `(re)` lookup finds an exact
// entry in `precmd_functions`, so sourcing the script again does not add the hook twice.
constexpr const char* kZshOsc7 = R"SH(
# Reports the working folder to the terminal (OSC 7), percent-encoded byte by byte.
__qm_osc7() {
  emulate -L zsh
  setopt no_multibyte
  local p=$PWD out= c i
  if [[ $p == *[^a-zA-Z0-9._~/-]* ]]; then
    for (( i = 1; i <= ${#p}; i++ )); do
      c=${p[i]}
      case $c in
        ([a-zA-Z0-9._~/-]) out+=$c ;;
        (*) printf -v c '%%%02X' "'$c"; out+=$c ;;
      esac
    done
  else
    out=$p
  fi
  printf '\033]7;file://%s%s\a' "${HOST:-localhost}" "$out"
}
typeset -ga precmd_functions
[[ ${precmd_functions[(re)__qm_osc7]} == __qm_osc7 ]] || precmd_functions+=(__qm_osc7)
)SH";

}  // namespace

// Joins the shared path functions with the prompt hook of one shell. Both hooks call `__qm_tilde`
// and then `__qm_dir`, so neither prompt text works without the first part. The hooks read the
// QM_SHOW_ variables and QM_DIR_SEGMENTS each time a prompt is drawn, so a change made in the
// running shell shows at the next prompt.
std::string framed_prompt_script(ShellKind kind) {
    // The path functions must end with a line feed, since the prompt text starts directly with its
    // function name. The hook saves `$?` in its first statement, before any other command can
    // replace it. With `promptvars` off, PS1 holds the names themselves, so their backslashes are
    // doubled: `a\b` is stored as `a\\b` and shown as `a\b`.
    if (kind == ShellKind::Bash) return std::string(kPathFunctions) + kBashPrompt;
    // The zsh hook reads `prompt_subst` and `prompt_bang` before `emulate -L zsh` can change
    // options, because PROMPT is drawn later under the user's own settings. With `prompt_bang` on,
    // a branch named `50%!` is stored as `50%%!!`; with it off, as `50%%!`.
    if (kind == ShellKind::Zsh) return std::string(kPathFunctions) + kZshPrompt;
    // Other kinds have no hook text here, so the caller must check the kind first; this is an
    // exception, not a Result.
    throw std::invalid_argument("start-up scripts exist for bash and zsh only");
}

// This part uses none of the path functions, so it also works without the framed prompt.
std::string osc7_part(ShellKind kind) {
    // The bash hook puts itself in front of PROMPT_COMMAND. Sourced after the framed prompt it
    // gives `__qm_osc7;__qm_prompt`, and only its `return $ec` lets the prompt still see the exit
    // status of the user's command. `LC_ALL=C` makes `${p:i:1}` a single byte.
    if (kind == ShellKind::Bash) return kBashOsc7;
    if (kind == ShellKind::Zsh) return kZshOsc7;
    throw std::invalid_argument("start-up scripts exist for bash and zsh only");
}

}  // namespace qm::terminal
