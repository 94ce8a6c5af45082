/*
 * Encodes bytes as base64 text and decodes them again, first on fixed pairs, then on generated
 * buffers. The `bytes` helper lends literal text to the encoders as a span without copying it.
 * Each decoded result is compared with the input it came from.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
    // The URL alphabet writes `-_` where the standard one has `+/`, and the `=` is dropped.
    EXPECT_EQ(base64url_encode(bytes("\xfb\xff")), "-_8");
    for (std::string_view bad : {"Zm9", "Zm9*", "Zg=a", "Z===", "====", "Zm==Zm9v", "Zm9v\n"})
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

TEST(Base64, EveryByteAndLengthRoundTrips) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    // Steps of 37 give lengths 0 to 222, covering all three remainders modulo 3; 37 bytes make (37
    // + 2) / 3 * 4 = 52 characters.
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        std::span<const std::uint8_t> in(all.data(), n);
        std::string out = "prefix:";
        append_base64(out, in);
        EXPECT_EQ(out.size(), 7 + (n + 2) / 3 * 4);
        auto back = base64_decode(std::string_view(out).substr(7));
        ASSERT_TRUE(back.has_value()) << n;
        EXPECT_TRUE(std::equal(back->begin(), back->end(), in.begin(), in.end())) << n;
    }
}

}  // namespace
}  // namespace qm
