#include "host/window_options.hpp"

#include <gtest/gtest.h>

namespace qm::host {
namespace {

TEST(WindowOptions, Labels) {
    for (const char* ok : {"main", "qm-win-k3x-0", "detached-pane-1-2", "a/b:c_d", "zz"})
        EXPECT_TRUE(valid_window_label(ok)) << ok;
    for (const char* bad : {"", "a b", "tab\t", "quote\"", "é", "a.b", "<x>"})
        EXPECT_FALSE(valid_window_label(bad)) << bad;
}

TEST(WindowOptions, PageUrlsStayInsideTheApplication) {
    struct Case {
        const char* url;
        const char* resolved;  // nullptr: refused
    };
    // An empty URL means the index page, and climbing with ../ stops at the root. A URL starting
    // with // keeps the scheme but names a new host, so it is refused like a full foreign URL. A
    // raw space or line feed is refused, not encoded.
    const Case cases[] = {
        {"", "quillmere://localhost/index.html"},
        {"index.html", "quillmere://localhost/index.html"},
        {"index.html?cwd=%2Ftmp%2Fa%20b%26c%23d", "quillmere://localhost/index.html?cwd=%2Ftmp%2Fa%20b%26c%23d"},
        {"/index.html?pane=pane-3&owner=main", "quillmere://localhost/index.html?pane=pane-3&owner=main"},
        {"../../index.html", "quillmere://localhost/index.html"},
        {"quillmere://localhost/index.html", "quillmere://localhost/index.html"},
        {"http://example.com/", nullptr},
        {"https://localhost/index.html", nullptr},
        {"//example.com/index.html", nullptr},
        {"quillmere://other/index.html", nullptr},
        {"quillmere://localhost:8080/index.html", nullptr},
        {"quillmere://user@localhost/index.html", nullptr},
        {"javascript:alert(1)", nullptr},
        {"data:text/html,x", nullptr},
        {"file:///etc/passwd", nullptr},
        {"\\\\example.com\\x", nullptr},
        {"index.html?x=a b", nullptr},
        {"index.html\n", nullptr},
    };
    for (const Case& c : cases) {
        auto r = resolve_page_url(c.url);
        if (c.resolved) {
            ASSERT_TRUE(r) << c.url;
            EXPECT_EQ(*r, c.resolved) << c.url;
        } else {
            // If a URL is wrongly accepted, value_or prints what it resolved to.
            EXPECT_FALSE(r) << c.url << " -> " << r.value_or("");
        }
    }
}

}  // namespace
}  // namespace qm::host
