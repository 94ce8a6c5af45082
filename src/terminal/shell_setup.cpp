/*
 * Translates the page's optional settings into the complete values a shell launch works with.
 * Absent options get their defaults here, while shell and folder stay optional because the launch
 * code chooses their fallbacks. The terminal size is worked out separately from the same options.
 */
#include "terminal/shell_setup.hpp"

#include <algorithm>

#include "common/unicode_text.hpp"

namespace qm::terminal {
namespace {

// "promptStyle" selects the plain template only when it reads "plain" after
// trimming and ASCII lower-casing; anything else is the framed prompt.
bool selects_plain(const std::optional<std::string>& style) {
    if (!style) return false;
    std::string lower(trim_white_space(*style));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "plain";
}

}  // namespace

ShellSpec shell_spec_from_opts(const SpawnOpts& opts) {
    ShellSpec spec;
    // Only an absent prompt gets the default; an empty one is kept.
    spec.prompt = opts.prompt.value_or(kDefaultPromptTemplate);
    if (opts.aliases)
        for (const auto& a : *opts.aliases) spec.aliases.push_back({a.name, a.command});
    spec.banner = opts.banner.value_or("");
    spec.shell = opts.shell;
    spec.cwd = opts.cwd;
    spec.plain_prompt = selects_plain(opts.prompt_style);
    // Without prompt info the switches come from PromptInfoOpt's defaults, which overwrite those
    // of ShellSpec.
    const PromptInfoOpt info = opts.prompt_info.value_or(PromptInfoOpt{});
    spec.show_user = info.user;
    spec.show_host = info.host;
    spec.show_dir = info.dir;
    spec.show_branch = info.branch;
    spec.show_time = info.time;
    spec.show_exit = info.exit_status;
    spec.dir_segments = info.dir_segments;
    spec.command_key = opts.command_key.value_or("");
    return spec;
}

platform::PtySize pty_size_from_opts(const SpawnOpts& opts) {
    auto at_least_one = [](std::uint16_t v) { return v < 1 ? std::uint16_t{1} : v; };
    // Rows come before columns. A given 0 becomes 1, so 0 columns with no rows yields 24 by 1.
    return platform::PtySize{at_least_one(opts.rows.value_or(24)), at_least_one(opts.cols.value_or(80))};
}

}  // namespace qm::terminal
