#include "common/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm {
namespace {

TEST(KeyedHash, SameKeySameHashDifferentKeysDiffer) {
    KeyedHash a(1, 2), b(1, 2), c(3, 4);
    EXPECT_EQ(a("pane-1"), b("pane-1"));
    EXPECT_NE(a("pane-1"), c("pane-1"));
    EXPECT_NE(a("pane-1"), a("pane-2"));
    // Every length around the 8-byte block boundary hashes its whole input.
    for (std::size_t n = 0; n < 20; ++n) {
        std::string s(n, 'x');
        std::string t = s + "y";
        EXPECT_NE(a(s), a(t)) << n;
    }
}

TEST(KeyedHash, FreshMapsDrawFreshKeys) {
    // Two maps made one after the other list the same keys in different orders
    // in practice; the keys themselves must differ.
    std::vector<std::size_t> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(KeyedHash{}("pane-1"));
    bool any_different = false;
    for (std::size_t h : seen) any_different |= h != seen[0];
    EXPECT_TRUE(any_different);
}

}  // namespace
}  // namespace qm
