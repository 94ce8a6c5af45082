#include "host/bulk_body.hpp"

#include <gtest/gtest.h>

namespace qm::host {
namespace {

TEST(BulkBody, SplitsTheArgumentsFromTheParts) {
    std::string body = "[3,0,4]\n{\"content\":{\"__qmText\":0}}\nab\n" + std::string("\0\n\xff!", 4);
    auto parsed = parse_bulk_body(body);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->args, R"({"content":{"__qmText":0}})");
    EXPECT_EQ(parsed->parts, (std::vector<std::string>{"ab\n", "", std::string("\0\n\xff!", 4)}));

    auto none = parse_bulk_body("[]\n{}\n");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->parts.empty());
}

TEST(BulkBody, RefusesWhatDoesNotFillItsShapeExactly) {
    for (std::string_view body : {
             "",
             "[1]\n{}",          // no second line feed
             "[2]\n{}\na",       // a part shorter than its length
             "[1]\n{}\nab",      // bytes after the parts
             "[-1]\n{}\n",       // not a length
             "{\"a\":1}\n{}\n",  // no list of lengths
             "[1,\n{}\nx",       // the lengths are no JSON
         }) {
        EXPECT_FALSE(parse_bulk_body(body).has_value()) << body;
    }
}

}  // namespace
}  // namespace qm::host
