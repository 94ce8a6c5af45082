#include "remote/host_info.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <map>

#include "test_support.hpp"

namespace qm::remote {
namespace {

using test::TempDir;
using test::write_text;

TEST(HostName, Sources) {
    TempDir tmp;
    const std::string file = (tmp / "hostname");
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> file;
        std::string expected;
    };
    const Case cases[] = {
        {"COMPUTERNAME first", {{"COMPUTERNAME", "DESKTOP-AB12"}, {"HOSTNAME", "h"}}, "f\n", "DESKTOP-AB12"},
        {"trimmed", {{"COMPUTERNAME", " \t my pc \xC2\xA0"}}, std::nullopt, "my pc"},
        {"blank COMPUTERNAME goes on to HOSTNAME", {{"COMPUTERNAME", "   "}, {"HOSTNAME", "box"}}, "f\n", "box"},
        {"invalid UTF-8 is skipped", {{"COMPUTERNAME", "bad\xff"}, {"HOSTNAME", "box"}}, std::nullopt, "box"},
        {"then the file", {{"HOSTNAME", ""}}, "  workstation\n", "workstation"},
        {"non-ASCII kept", {}, "B\xC3\xBCro\n", "B\xC3\xBCro"},
        {"blank file", {}, " \n", "quillmere"},
        {"nothing at all", {}, std::nullopt, "quillmere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.file) write_text(file, *c.file);
        auto env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(host_name_from(env, file), c.expected);
    }
    EXPECT_FALSE(host_name().empty());
}

TEST(LocalLanIpv4, NoneWithoutARoute) {
    auto fresh = test::in_child([] {
        if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) return std::string("skip");
        auto a = local_lan_ipv4();
        return a ? a->to_string() : std::string("none");
    });
    ASSERT_TRUE(fresh);
    if (*fresh == "skip") GTEST_SKIP() << "no permission to make a network namespace";
    EXPECT_EQ(*fresh, "none");
}

TEST(LocalLanIpv4, AddressOfTheDefaultRoute) {
    auto got = test::in_child([] {
        if (::unshare(CLONE_NEWNET) != 0) return std::string("skip");
        int rc = std::system(
            "ip link add qmv0 type veth peer name qmv1 && ip addr add 10.77.3.2/24 dev qmv0 && "
            "ip link set qmv0 up && ip link set qmv1 up && ip route add default via 10.77.3.1");
        if (rc != 0) return std::string("skip");
        auto a = local_lan_ipv4();
        return a ? a->to_string() : std::string("none");
    });
    ASSERT_TRUE(got);
    if (*got == "skip") GTEST_SKIP() << "cannot make a veth pair in a network namespace";
    EXPECT_EQ(*got, "10.77.3.2");
}

}  // namespace
}  // namespace qm::remote
