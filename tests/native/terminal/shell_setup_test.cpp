/*
 * Checks how spawn options turn into a ShellSpec and a pseudo-terminal size. Absent options take
 * defaults, while given strings and aliases arrive exactly as written, surrounding spaces
 * included. Of the values tried here, only a zero column count and the prompt style are adjusted
 * on the way.
 */
#include "terminal/shell_setup.hpp"

#include <gtest/gtest.h>

namespace qm::terminal {
namespace {

TEST(ShellSpecFromOpts, EmptyOptionsGiveTheDefaults) {
    ShellSpec spec = shell_spec_from_opts({});
    EXPECT_EQ(spec.prompt, "{user} @ {cwd} $ ");
    EXPECT_TRUE(spec.aliases.empty());
    EXPECT_EQ(spec.banner, "");
    EXPECT_FALSE(spec.shell);
    EXPECT_FALSE(spec.cwd);
    EXPECT_FALSE(spec.plain_prompt);
    EXPECT_TRUE(spec.show_user && spec.show_host && spec.show_dir && spec.show_branch);
    EXPECT_FALSE(spec.show_time || spec.show_exit);
    EXPECT_EQ(spec.dir_segments, 0);
    // PtySize takes rows before columns, so this means 24 rows by 80 columns.
    EXPECT_EQ(pty_size_from_opts({}), (platform::PtySize{24, 80}));
}

TEST(ShellSpecFromOpts, ValuesPassUnchangedAndPromptInfoComesWhole) {
    SpawnOpts opts;
    opts.cols = 0;
    opts.rows = 50;
    // A given empty prompt stays empty; the default text is for an absent one.
    opts.prompt = "";
    opts.shell = " zsh ";
    opts.cwd = " /x ";
    opts.banner = "hi";
    opts.aliases = std::vector<AliasOpt>{{"a", "b"}, {"bad name", "c"}};
    opts.prompt_info = PromptInfoOpt{false, false, false, false, true, true, 7};
    ShellSpec spec = shell_spec_from_opts(opts);
    EXPECT_EQ(spec.prompt, "");
    EXPECT_EQ(spec.shell, " zsh ");
    EXPECT_EQ(spec.cwd, " /x ");
    EXPECT_EQ(spec.banner, "hi");
    EXPECT_EQ(spec.aliases, (std::vector<ShellAlias>{{"a", "b"}, {"bad name", "c"}}));
    EXPECT_FALSE(spec.show_user || spec.show_host || spec.show_dir || spec.show_branch);
    EXPECT_TRUE(spec.show_time && spec.show_exit);
    EXPECT_EQ(spec.dir_segments, 7);
    // The 50 rows stay, but the zero columns are raised to 1.
    EXPECT_EQ(pty_size_from_opts(opts), (platform::PtySize{50, 1}));
}

// Trimming covers Unicode spaces too: the third case is wrapped in U+00A0 and U+3000. Inner spaces
// stay, so "pla in" does not match.
TEST(ShellSpecFromOpts, OnlyPlainAfterTrimmingAndLowerCasingSelectsThePlainPrompt) {
    struct Case {
        const char* style;
        bool plain;
    } cases[] = {
        {"plain", true}, {"  PLAIN \t", true}, {"\xC2\xA0Plain\xE3\x80\x80", true}, {"parrot", false},
        {"", false},     {"plain!", false},    {"pla in", false},
    };
    for (const auto& c : cases) {
        SpawnOpts opts;
        opts.prompt_style = c.style;
        EXPECT_EQ(shell_spec_from_opts(opts).plain_prompt, c.plain) << c.style;
    }
}

}  // namespace
}  // namespace qm::terminal
