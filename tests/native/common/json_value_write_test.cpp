/*
 * Parses JSON text and writes it back, expecting the same bytes for input that is already compact.
 */
#include "common/json_value_write.hpp"

#include <gtest/gtest.h>

#include "common/json_parse.hpp"

namespace qm {
namespace {

TEST(JsonValueWrite, RoundTripsCompactly) {
    // Repeated keys survive in order, and 2^64, one past the 64-bit range, keeps its digits.
    const char* cases[] = {
        R"(null)", R"([true,false])", R"({"a":1,"a":-2,"b":[1.5,"x\n"]})", R"(18446744073709551616)",
        R"("é / ✓")", R"({})",
    };
    for (const char* c : cases) {
        auto v = parse_json(c);
        ASSERT_TRUE(v) << c;
        EXPECT_EQ(write_json(*v), c);
    }
    EXPECT_EQ(write_json(*parse_json(" { \"a\" : [ 1 , 2 ] } ")), R"({"a":[1,2]})");
}

}  // namespace
}  // namespace qm
