#include "terminal/startup_script.hpp"

#include <gtest/gtest.h>

#include "terminal/shell_quote.hpp"

namespace qm::terminal {
namespace {

TEST(ShellSingleQuote, QuotesEveryTextAsOneWord) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "''"},
        {"ls -la", "'ls -la'"},
        {"echo it's", "'echo it'\\''s'"},
        {"a\nb\\c $HOME `x`", "'a\nb\\c $HOME `x`'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_single_quote(c.in), c.out) << c.in;
}

const std::string kKeyLine =
    "if [ -n \"${QM_COMMAND_KEY-}\" ]; then __qm_key=$QM_COMMAND_KEY; fi; unset QM_COMMAND_KEY\n";

TEST(StartupScript, HeadersTakeTheCommandKeyThenLoadTheUsersOwnFiles) {
    EXPECT_EQ(startup_header(ShellKind::Bash),
              "# Quillmere generated rcfile \xE2\x80\x94 do not edit\n" + kKeyLine +
              "if [ -f \"$HOME/.bash_profile\" ]; then . \"$HOME/.bash_profile\"\n"
              "elif [ -f \"$HOME/.bash_login\" ]; then . \"$HOME/.bash_login\"\n"
              "elif [ -f \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n"
              "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n");
    EXPECT_EQ(startup_header(ShellKind::Zsh),
              "# Quillmere generated .zshrc \xE2\x80\x94 do not edit\n" + kKeyLine +
              "if [ -f \"${HOME}/.zprofile\" ]; then source \"${HOME}/.zprofile\"; fi\n"
              "if [ -f \"${HOME}/.zshrc\" ]; then source \"${HOME}/.zshrc\"; fi\n");
}

const std::string kFunctionLine = "quillmere() { printf '\\033]5170;%s;%s\\a' \"${__qm_key-}\" \"$*\"; }\n";

TEST(StartupScript, AliasPartSkipsBadNamesAndEndsWithTheFunctionLine) {
    EXPECT_EQ(alias_part(ShellKind::Bash, {}), kFunctionLine);
    std::vector<ShellAlias> aliases = {
        {"ll", "ls -la"}, {"bad name", "x"}, {"g-s", "git status"}, {"no!", "y"},
        {"", "z"},        {"say_it", "echo it's"}, {"\xC3\xA4", "umlaut"},
    };
    EXPECT_EQ(alias_part(ShellKind::Bash, aliases),
              "alias ll='ls -la'\n"
              "alias g-s='git status'\n"
              "alias say_it='echo it'\\''s'\n" +
                  kFunctionLine);
    // zsh's function is the same command, then skips the one partial-line mark.
    std::string zsh = alias_part(ShellKind::Zsh, aliases);
    EXPECT_NE(zsh.find("alias say_it='echo it'\\''s'\nquillmere() { printf '\\033]5170;%s;%s\\a' \"${__qm_key-}\" \"$*\"; __qm_hold_sp; }\n"),
              std::string::npos)
        << zsh;
    EXPECT_NE(zsh.find("precmd_functions+=(__qm_release_sp)"), std::string::npos);
}

TEST(StartupScript, BannerPrintsOneLineForEachPiece) {
    struct Case {
        std::string banner, part;
    } cases[] = {
        {"", ""},
        {"Hello", "printf '%b\\n' 'Hello'\n"},
        {"a\nb", "printf '%b\\n' 'a' 'b'\n"},
        {"Hello\n", "printf '%b\\n' 'Hello' ''\n"},
        {"\n", "printf '%b\\n' '' ''\n"},
        {"a\r\nb\r\n", "printf '%b\\n' 'a' 'b' ''\n"},
        {"one\r\r\n", "printf '%b\\n' 'one\r' ''\n"},
        {"\\e[1mit's\\e[0m", "printf '%b\\n' '\\e[1mit'\\''s\\e[0m'\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(banner_part(c.banner), c.part) << c.banner;
}

TEST(StartupScript, PlainPromptReplacesOnlyTheTwoPlaceholders) {
    EXPECT_EQ(plain_prompt_line(ShellKind::Bash, "{user} @ {cwd} $ "), "PS1='\\u @ \\w $ '\n");
    EXPECT_EQ(plain_prompt_line(ShellKind::Zsh, "{user} @ {cwd} $ "), "PROMPT='%n @ %~ $ '\n");
    EXPECT_EQ(plain_prompt_line(ShellKind::Bash, "{user}{user}:{cwd} it's \\t {host}"),
              "PS1='\\u\\u:\\w it'\\''s \\t {host}'\n");
    EXPECT_EQ(plain_prompt_line(ShellKind::Zsh, ""), "PROMPT=''\n");
}

TEST(StartupScript, BodyJoinsItsFourPartsWithEmptyLines) {
    std::vector<ShellAlias> aliases = {{"ll", "ls -la"}};
    for (ShellKind kind : {ShellKind::Bash, ShellKind::Zsh}) {
        std::string plain = compose_startup_script(kind, "> ", true, aliases, "hi");
        EXPECT_EQ(plain, startup_header(kind) + plain_prompt_line(kind, "> ") + "\n" + osc7_part(kind) + "\n" +
                             alias_part(kind, aliases) + "\n" + banner_part("hi"));
        EXPECT_EQ(plain.find("__qm_prompt"), std::string::npos);

        std::string framed = compose_startup_script(kind, "> ", false, {}, "");
        EXPECT_EQ(framed, startup_header(kind) + framed_prompt_script(kind) + "\n" + osc7_part(kind) + "\n" +
                              alias_part(kind, {}) + "\n");
        // The framed prompt and the OSC 7 part open with an empty line of their own.
        EXPECT_EQ(framed_prompt_script(kind).substr(0, 1), "\n");
        EXPECT_EQ(osc7_part(kind).substr(0, 1), "\n");
        EXPECT_EQ(framed.find('\r'), std::string::npos);
    }
    EXPECT_THROW(compose_startup_script(ShellKind::Fish, "", false, {}, ""), std::invalid_argument);
}

}  // namespace
}  // namespace qm::terminal
