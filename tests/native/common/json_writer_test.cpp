/*
 * Checks that JsonWriter places commas itself while calls are chained or nested, and how
 * floating-point numbers are spelled.
 */
#include "common/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm {
namespace {

TEST(JsonWriter, NestsAndPlacesCommas) {
    JsonWriter w;
    w.begin_object();
    w.key("a").value(1u);
    w.key("b").begin_array().value("x").null().value(true).begin_object().end_object().end_array();
    w.key("c").value(std::int64_t{-5});
    // Raw text is inserted unquoted, so it must already be JSON.
    w.key("d").raw(R"({"z":1})");
    w.end_object();
    EXPECT_EQ(w.str(), R"({"a":1,"b":["x",null,true,{}],"c":-5,"d":{"z":1}})");
}

TEST(JsonWriter, Floats) {
    struct Case {
        double in;
        const char* out;
    };
    // Whole numbers keep ".0", and 1e16 switches to an exponent.
    const Case cases[] = {{0.0, "0.0"},       {1.0, "1.0"},   {-2.5, "-2.5"},      {0.1, "0.1"},
                          {1700000000123.0, "1700000000123.0"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"},
                          {123456.789, "123456.789"}};
    for (const Case& c : cases) EXPECT_EQ(format_f64(c.in), c.out);
    JsonWriter w;
    // JSON has no spelling for infinity or NaN, so both become null.
    w.begin_array().value(std::numeric_limits<double>::infinity()).value(std::nan("")).end_array();
    EXPECT_EQ(w.str(), "[null,null]");
}

}  // namespace
}  // namespace qm
