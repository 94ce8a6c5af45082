/*
 * Checks the one-shot text store kept per id in the pane table: a take empties the entry, and a
 * poisoned lock turns both calls into errors.
 */
#include "terminal/handoff.hpp"

#include <gtest/gtest.h>

namespace qm::terminal {
namespace {

TEST(Handoff, TakeGivesTheLastStashOnceAndKeepsEmptyText) {
    PaneTable state;
    // The outer dereference unwraps the call's result; the inner optional tells "nothing stashed"
    // from a stashed empty string.
    EXPECT_EQ(*take_handoff(state, "pane-1"), std::nullopt);
    ASSERT_TRUE(stash_handoff(state, "pane-1", "first"));
    ASSERT_TRUE(stash_handoff(state, "pane-1", "second"));
    ASSERT_TRUE(stash_handoff(state, "not-a-pane", ""));
    EXPECT_EQ(*take_handoff(state, "pane-1"), std::optional<std::string>("second"));
    EXPECT_EQ(*take_handoff(state, "pane-1"), std::nullopt);
    EXPECT_EQ(*take_handoff(state, "not-a-pane"), std::optional<std::string>(""));
}

TEST(Handoff, PoisonedStoreFailsAndKeepsItsEntry) {
    PaneTable state;
    ASSERT_TRUE(stash_handoff(state, "pane-1", "kept"));
    state.handoff.poison_for_test();
    EXPECT_EQ(stash_handoff(state, "pane-1", "x").error().display(), "state lock poisoned");
    EXPECT_EQ(take_handoff(state, "pane-1").error().display(), "state lock poisoned");
    // Locking directly still reaches the map after poisoning, so this shows that neither failed
    // call overwrote or removed the entry.
    EXPECT_EQ(state.handoff.lock()->at("pane-1"), "kept");
}

}  // namespace
}  // namespace qm::terminal
