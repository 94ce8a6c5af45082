#include "host/app_origin.hpp"

#include <gtest/gtest.h>

namespace qm::host {
namespace {

// Every route (requests, bulk requests, the message stream, navigation) asks
// this one question of the page's URL.
TEST(AppOrigin, OnlyTheApplicationsOwnOriginIsAccepted) {
    for (const char* url : {"quillmere://localhost", "quillmere://localhost/", "quillmere://localhost/index.html",
                            "quillmere://localhost/index.html?cwd=%2Ftmp#x", "quillmere://localhost?pane=pane-1",
                            "quillmere://localhost#top", "quillmere://localhost/__qm/invoke/write_pty"})
        EXPECT_TRUE(is_app_url(url)) << url;
    for (const char* url : {"", "about:blank", "quillmere://localhost.example.com/index.html",
                            "quillmere://localhost:8080/index.html", "quillmere://localhost@evil/index.html",
                            "quillmere://localhostx", "quillmere://localhos", "quillmere://other/index.html",
                            "quillmere:///index.html", "Quillmere://localhost/index.html",
                            "quillmere://LOCALHOST/index.html", "https://localhost/index.html",
                            "http://quillmere://localhost/", "file:///index.html", "data:text/html,quillmere://localhost/",
                            " quillmere://localhost/", "quillmere://localhost\\index.html"})
        EXPECT_FALSE(is_app_url(url)) << url;
}

}  // namespace
}  // namespace qm::host
