#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Base64, KnownVectorsBothAlphabets) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(base64_encode(bytes(in)), out);
        auto back = base64_decode(out);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::string(back->begin(), back->end()), in);
    }
    EXPECT_EQ(base64url_encode(bytes("\xfb\xff")), "-_8");
    EXPECT_FALSE(base64_decode("Zm9").has_value());
    EXPECT_FALSE(base64_decode("Zm9*").has_value());
}

}  // namespace
}  // namespace qm
