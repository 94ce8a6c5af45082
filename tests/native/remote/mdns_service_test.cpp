/*
 * Checks how a host name becomes an mDNS instance label, and how that label then feeds the service
 * description. The label is tested on its own first. describe_service is then checked for the
 * names, port and TXT entries it builds, and for the host length at which it yields no service.
 */
#include <gtest/gtest.h>

#include "remote/mdns/instance_name.hpp"
#include "remote/mdns/mdns_service.hpp"

namespace qm::remote {
namespace {

TEST(MdnsInstanceName, FromHostName) {
    const std::string seventy(70, 'x');
    struct Case {
        std::string host;
        std::string instance;
    } cases[] = {
        {"DESKTOP-AB12", "DESKTOP-AB12"},
        {"my pc.home", "my-pc-home"},
        {"B\xC3\xBCro", "B-ro"},                      // one "-" for the two-byte "ü"
        {"\xE2\x98\x83snow\xF0\x9F\x98\x80", "snow"},  // three- and four-byte characters trimmed away
        {"---", "quillmere"},
        {"", "quillmere"},
        {"\xC3\xA9\xC3\xA9", "quillmere"},
        {seventy, std::string(63, 'x')},
        // The cut comes after the trim, so a cut name may end in "-".
        {"-" + std::string(62, 'a') + "-b", std::string(62, 'a') + "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(mdns_instance_name(c.host), c.instance);
    }
    // The count is in characters, not bytes: two characters of this text take three bytes.
    EXPECT_EQ(take_chars("B\xC3\xBCro", 2), "B\xC3\xBC");
    EXPECT_EQ(mdns_safe_chars("a.b c"), "a-b-c");
}

TEST(MdnsService, NamesPortAndTxt) {
    auto s = mdns::describe_service("my pc.home", 8765);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->instance, "my-pc-home");
    EXPECT_EQ(s->full_name.to_text(), "my-pc-home._quillmere._tcp.local.");
    EXPECT_EQ(s->target.to_text(), "my-pc-home.local.");
    EXPECT_EQ(s->port, 8765);
    // The TXT entry carries the host as given, with its space and dot, while the names above use
    // the cleaned label.
    EXPECT_EQ(s->txt, (std::vector<std::string>{"host=my pc.home", "v=1"}));
}

TEST(MdnsService, TxtEntryLimit) {
    // "host=" takes 5 of an entry's 255 bytes.
    EXPECT_TRUE(mdns::describe_service(std::string(250, 'h'), 1));
    EXPECT_FALSE(mdns::describe_service(std::string(251, 'h'), 1));
    // 126 + 2 + 124 is 252 bytes, so the entry with its key would need 257.
    EXPECT_FALSE(mdns::describe_service(std::string(126, 'h') + "\xC3\xBC" + std::string(124, 'h'), 1));
}

}  // namespace
}  // namespace qm::remote
