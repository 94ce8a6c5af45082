/*
 * Pins the exact text of the pairing link, including its field order and the fingerprint in
 * unpadded URL-safe base64.
 */
#include "remote/pairing/pairing_link.hpp"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

TEST(PairingLink, Layout) {
    Sha256 fp{};
    // Bytes 3, 11 and so on up to 251 make a misplaced byte visible.
    for (std::size_t i = 0; i < fp.size(); ++i) fp[i] = static_cast<std::uint8_t>(i * 8 + 3);
    EXPECT_EQ(pairing_url("192.168.1.20", 8765, fp, "7K3M9QX1"),
              "quillmere://pair?h=192.168.1.20&p=8765&f=AwsTGyMrMztDS1NbY2tze4OLk5ujq7O7w8vT2-Pr8_s&c=7K3M9QX1&v=1");
}

}  // namespace
}  // namespace qm::remote
