/*
 * Checks how window labels and permission names decide whether a command may run. Patterns are
 * compiled and matched on their own, then permission names are expanded into command lists. The
 * last test joins both: resolve_grants turns capabilities into a GrantTable, or into an error
 * string, and the table is then queried directly and through refuse_request.
 */
#include "host/grants.hpp"

#include <gtest/gtest.h>

#include "host/command_catalogue.hpp"
#include "host/label_pattern.hpp"

namespace qm::host {
namespace {

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // A star stands for any run of characters, including none, and the text around it must cover
    // separate parts of the label. So ab*ba needs at least four characters and refuses aba, while
    // a*b accepts aXbYb because the star may run past the first b.
    const Case cases[] = {
        {"main", "main", true},        {"main", "Main", false},         {"main", "main2", false},
        {"main", "xmain", false},      {"main", "", false},             {"qm-win-*", "qm-win-", true},
        {"qm-win-*", "qm-win-k3x-0", true}, {"qm-win-*", "qm-win", false}, {"qm-win-*", "QM-WIN-1", false},
        {"detached-*", "detached-", true}, {"detached-*", "detached", false}, {"detached-*", "x-detached-1", false},
        {"*", "", true},               {"*", "anything", true},         {"a*b", "ab", true},
        {"a*b", "a", false},           {"a*b", "aXbYb", true},          {"a*b*c", "abbc", true},
        {"a*b*c", "acb", false},       {"*-x", "-x", true},             {"*-x", "x", false},
        {"ab*ba", "aba", false},
    };
    for (const Case& c : cases) {
        auto p = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(c.label), c.match) << c.pattern << " ~ " << c.label;
    }
}

TEST(LabelPattern, RefusesOtherWildcards) {
    // A backslash is refused too, so a pattern has no way to ask for a literal star.
    for (const char* bad : {"", "qm-win-?", "detached-[0-9]", "{a,b}", "a\\*"})
        EXPECT_FALSE(LabelPattern::compile(bad)) << bad;
}

TEST(Permissions, DefaultSetsAndSingleCommands) {
    auto window_defaults = permission_commands("core:window:default");
    ASSERT_TRUE(window_defaults);
    EXPECT_EQ(window_defaults->size(), 28u);
    // The default set leaves these out, so a window gets them only through a permission of their
    // own, as core:window:allow-close does in the test below.
    for (const char* acting : {"plugin:window|close", "plugin:window|destroy", "plugin:window|set_focus"})
        EXPECT_EQ(std::count(window_defaults->begin(), window_defaults->end(), acting), 0) << acting;
    EXPECT_EQ(permission_commands("core:webview:allow-create-webview-window"),
              std::vector<std::string>{"plugin:webview|create_webview_window"});
    EXPECT_EQ(permission_commands("dialog:allow-confirm"), std::vector<std::string>{"plugin:dialog|confirm"});
    EXPECT_EQ(permission_commands("core:default")->size(), 92u);
    // An unknown name yields no value at all, which callers can tell apart from an empty list.
    for (const char* unknown : {"core:window:allow-set-title", "core:window:deny-close", "core:nothing:default",
                                "dialog:allow-open", "window:allow-close", "default"})
        EXPECT_FALSE(permission_commands(unknown)) << unknown;
}

TEST(Grants, ResolveAndCheck) {
    Capability a{"a", {"one", "pre-*"}, {"core:event:default", "core:window:allow-close"}, true};
    Capability b{"b", {"pre-*"}, {"core:window:allow-close", "core:window:allow-close"}, true};
    auto resolved = resolve_grants(std::vector<Capability>{a, b});
    ASSERT_TRUE(std::holds_alternative<GrantTable>(resolved));
    const GrantTable& t = std::get<GrantTable>(resolved);
    EXPECT_EQ(t.size(), 5u);
    // Capability b names the same permission twice, yet the count is two and not three: repeats
    // within one capability collapse.
    ASSERT_EQ(t.commands().at("plugin:window|close").size(), 2u);  // one entry per capability
    EXPECT_EQ(t.commands().begin()->first, "plugin:event|emit");
    EXPECT_TRUE(t.allows("plugin:window|close", "pre-x"));
    EXPECT_FALSE(t.allows("plugin:window|close", "pre-x", false));  // only the application's own pages
    EXPECT_FALSE(t.allows("plugin:window|destroy", "one"));

    // The result is the refusal's text, or no value when the request may go ahead.
    EXPECT_EQ(refuse_request(t, "plugin:window|destroy", "one", true),
              "command plugin:window|destroy not allowed by the access-control list for window one");
    EXPECT_FALSE(refuse_request(t, "plugin:event|listen", "one", true));
    // No capability here mentions spawn_pty and no pattern matches nobody, yet the request passes;
    // only the last argument, false on the next line, gets it refused.
    EXPECT_FALSE(refuse_request(t, "spawn_pty", "nobody", true));
    EXPECT_TRUE(refuse_request(t, "spawn_pty", "one", false));

    auto bad_pattern = resolve_grants(std::vector<Capability>{{"c", {"x?"}, {}, true}});
    EXPECT_EQ(std::get<std::string>(bad_pattern), "capability c: invalid window pattern \"x?\"");
    auto bad_permission = resolve_grants(std::vector<Capability>{{"c", {"x"}, {"core:window:allow-fly"}, true}});
    EXPECT_EQ(std::get<std::string>(bad_permission), "capability c: unknown permission core:window:allow-fly");
}

}  // namespace
}  // namespace qm::host
