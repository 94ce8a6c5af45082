// The readers of the roster a page publishes.
#include "remote/panes/roster_json.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/json_parse.hpp"

namespace qm::remote {
namespace {

// Parses the text and hands the result to the roster reader. Text that is not JSON fails the test
// here, so the refusals checked below come from the reader and not from the parser.
ReadResult<WindowPanes> read(const std::string& text) {
    auto v = parse_json(text);
    EXPECT_TRUE(v.ok()) << text;
    return deserialize_window_panes(*v);
}

// One complete pane in object form, to be spliced into a larger text.
constexpr const char* kPane = R"({"id":"pane-1","title":"vim","cwd":"/tmp","cols":80,"rows":24,"preview":"$ ls","backgrounded":false})";

// The first pane gives all its fields. The second leaves out title and sets cwd to null, and both
// must read as absent. The unknown keys extra and more are skipped, nested values included, and
// 65535 is the largest number of rows that fits.
TEST(RosterJson, ObjectFormWithOptionalTextsAbsentNullOrGiven) {
    auto r = read(std::string(R"({"windowLabel":"main","focusedAt":12.5,"extra":[1,{"x":2}],"panes":[)") + kPane +
                  R"(,{"id":"pane-2","cwd":null,"cols":0,"rows":65535,"preview":"","backgrounded":true,"more":1}]})");
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->windowLabel, "main");
    EXPECT_EQ(r->focusedAt, 12.5);
    EXPECT_FALSE(r->focusedPaneId);
    ASSERT_EQ(r->panes.size(), 2u);
    const PublishedPane& a = r->panes[0];
    EXPECT_EQ(a.id, "pane-1");
    EXPECT_EQ(a.title, "vim");
    EXPECT_EQ(a.cwd, "/tmp");
    EXPECT_EQ(a.cols, 80);
    EXPECT_EQ(a.rows, 24);
    EXPECT_EQ(a.preview, "$ ls");
    EXPECT_FALSE(a.backgrounded);
    const PublishedPane& b = r->panes[1];
    EXPECT_FALSE(b.title);
    EXPECT_FALSE(b.cwd);
    EXPECT_EQ(b.rows, 65535);
    EXPECT_TRUE(b.backgrounded);
}

TEST(RosterJson, ArrayFormsAndIntegerFocusTime) {
    // In array form a field is known by its place alone, so an absent optional text needs a null
    // to keep the later ones in position: here focusedPaneId in the roster and title in the pane.
    auto r = read(R"(["detached-1",1772694542000,null,[["pane-3",null,"/home",100,30,"x",false]]])");
    ASSERT_TRUE(r.ok()) << r.error().text;
    // A JSON integer is accepted for this floating-point field, and a number of this size, below
    // 2^53, converts exactly.
    EXPECT_EQ(r->focusedAt, 1772694542000.0);
    EXPECT_FALSE(r->focusedPaneId);
    ASSERT_EQ(r->panes.size(), 1u);
    EXPECT_EQ(r->panes[0].cwd, "/home");
    EXPECT_FALSE(r->panes[0].title);

    r = read(R"({"windowLabel":"main","focusedAt":-0.0,"focusedPaneId":"pane-3","panes":[]})");
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->focusedPaneId, "pane-3");
    // Comparing with 0.0 would pass for either sign, so the sign bit is what shows that the minus
    // survived.
    EXPECT_TRUE(std::signbit(r->focusedAt));
}

TEST(RosterJson, RefusalsNameTheRecord) {
    // Stops inside the open panes array; each case that uses it adds one pane and the closing
    // "]}".
    const std::string pane_head = R"({"windowLabel":"main","focusedAt":1,"panes":[)";
    // Pairs a text with the whole message expected for it. A number outside the range, such as
    // 70000 or -1 for a u16, is an invalid value, while 24.0 is an invalid type although it is
    // whole. A short array reports its length and the number needed. In the last case title and
    // cwd are missing too, but they are optional, so the message names backgrounded.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {R"(["main",1,null])", "invalid length 3, expected struct WindowPanes with 4 elements"},
        {R"(["main",1,null,[],5])", "invalid length 5, expected fewer elements in array"},
        {R"("main")", "invalid type: string \"main\", expected struct WindowPanes"},
        {"null", "invalid type: null, expected struct WindowPanes"},
        {R"({"windowLabel":"main","focusedAt":1})", "missing field `panes`"},
        {R"({"windowLabel":"main","windowLabel":"b","focusedAt":1,"panes":[]})", "duplicate field `windowLabel`"},
        {R"({"windowLabel":"main","focusedAt":"1","panes":[]})", "invalid type: string \"1\", expected f64"},
        {R"({"windowLabel":7,"focusedAt":1,"panes":[]})", "invalid type: integer `7`, expected a string"},
        {pane_head + "5]}", "invalid type: integer `5`, expected struct PublishedPane"},
        {pane_head + R"(["pane-1",null,null,80,24,"x"]]})",
         "invalid length 6, expected struct PublishedPane with 7 elements"},
        {pane_head + R"(["pane-1",null,null,70000,24,"x",false]]})",
         "invalid value: integer `70000`, expected u16"},
        {pane_head + R"(["pane-1",null,null,80,-1,"x",false]]})", "invalid value: integer `-1`, expected u16"},
        {pane_head + R"(["pane-1",null,null,80,24.0,"x",false]]})",
         "invalid type: floating point `24.0`, expected u16"},
        {pane_head + R"(["pane-1",null,null,80,24,"x",1]]})", "invalid type: integer `1`, expected a boolean"},
        {pane_head + R"({"id":"p","cols":1,"rows":1,"preview":""}]})", "missing field `backgrounded`"},
    };
    for (const Case& c : cases) {
        auto r = read(c.text);
        // Has to stop the test, since the next line reads an error that a successful result does
        // not have.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text, c.error) << c.text;
    }
}

}  // namespace
}  // namespace qm::remote
