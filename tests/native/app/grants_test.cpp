/*
 * Pins down the table that build_grants() makes: how many commands each kind of window may call,
 * which ones are granted or refused, and whether something answers each granted command. A
 * window's kind comes from its label alone, either exactly "main" or a prefix such as "qm-win-" or
 * "detached-". Adding or removing a grant changes the totals here, so they must be updated with
 * it.
 */
#include "app/grants.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/builder.hpp"
#include "host/command_catalogue.hpp"
#include "host/host_command_routes.hpp"

namespace qm::app {
namespace {

class GrantTableTest : public ::testing::Test {
protected:
    // Built afresh for each test, as gtest makes a new fixture object every time.
    host::GrantTable table_ = build_grants();
};

TEST_F(GrantTableTest, CountsPerKindOfWindow) {
    EXPECT_EQ(table_.size(), 99u);
    EXPECT_EQ(table_.commands_for("main").size(), 98u);
    EXPECT_EQ(table_.commands_for("qm-win-k3x-0").size(), 98u);
    EXPECT_EQ(table_.commands_for("qm-win-").size(), 98u);
    EXPECT_EQ(table_.commands_for("detached-pane-1-0").size(), 99u);
    EXPECT_EQ(table_.commands_for("detached-").size(), 99u);
    // Near misses get nothing: case counts, "main" must match whole, and a prefix needs its final
    // hyphen, though nothing has to follow it.
    for (const char* none : {"zz", "Main", "main2", "qm-win", "detached", ""})
        EXPECT_TRUE(table_.commands_for(none).empty()) << none;

    std::size_t both = 0, pages_only = 0, detached_only = 0;
    // Two entries mean that both kinds of window hold the command. The groups add up to the whole
    // table, 93 + 5 + 1 = 99, and a page window gets 93 + 5 = 98.
    for (const auto& [name, entries] : table_.commands()) {
        if (entries.size() == 2) {
            ++both;
        } else if (entries[0].capability == "page-windows") {
            ++pages_only;
        } else {
            ++detached_only;
        }
    }
    EXPECT_EQ(both, 93u);
    EXPECT_EQ(pages_only, 5u);
    EXPECT_EQ(detached_only, 1u);
}

TEST_F(GrantTableTest, WhatEachWindowMayCall) {
    for (const char* label : {"main", "qm-win-x"}) {
        // Focusing is the one command here that detached windows hold and page windows don't.
        EXPECT_FALSE(table_.allows("plugin:window|set_focus", label)) << label;
        for (const char* granted : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                    "plugin:window|get_all_windows", "plugin:webview|create_webview_window",
                                    "plugin:window|close", "plugin:window|destroy", "plugin:dialog|confirm",
                                    "plugin:selection|read_primary", "plugin:selection|write_primary"})
            EXPECT_TRUE(table_.allows(granted, label)) << label << " " << granted;
    }
    EXPECT_TRUE(table_.allows("plugin:window|set_focus", "detached-x"));
    EXPECT_TRUE(table_.allows("plugin:dialog|confirm", "detached-x"));
    for (const char* label : {"main", "qm-win-x", "detached-x"})
        for (const char* refused : {"plugin:window|set_title", "plugin:window|minimize", "plugin:window|show",
                                    "plugin:webview|create_webview", "plugin:dialog|message", "plugin:dialog|open"})
            EXPECT_TRUE(host::refuse_request(table_, refused, label, true)) << label << " " << refused;
    // A window under no pattern may call the program's own commands, and nothing of the host.
    EXPECT_FALSE(host::refuse_request(table_, "take_handoff", "zz", true));
    // A refusal carries its message, while an empty result lets the call through.
    EXPECT_EQ(host::refuse_request(table_, "plugin:event|listen", "zz", true),
              "command plugin:event|listen not allowed by the access-control list for window zz");
}

TEST_F(GrantTableTest, EveryGrantedCommandIsAnswered) {
    std::vector<std::string> by_plugins;
    for (const auto& plugin : {host::dialog_plugin(), host::selection_plugin()})
        for (std::string_view c : plugin->commands()) by_plugins.push_back(host::host_command_name(plugin->name(), c));
    // Each granted name needs an answer from one of the two plug-ins or from the host's own
    // routes; otherwise a permitted call would reach nothing.
    for (const auto& [name, entries] : table_.commands()) {
        bool by_plugin = std::find(by_plugins.begin(), by_plugins.end(), name) != by_plugins.end();
        EXPECT_TRUE(by_plugin || host::host_command_routed(name)) << name;
    }
}

}  // namespace
}  // namespace qm::app
