/*
 * Hashes a string eight bytes at a time, one round per block and three to finish, from a state
 * seeded with the two key halves. Copies of a hasher share its key and agree on every string;
 * separately made ones draw their own, so hash values mean nothing outside the hasher's map.
 */
#include "common/keyed_hash.hpp"

#include <cstring>

#include "platform/random.hpp"

namespace qm {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

}  // namespace

KeyedHash::KeyedHash() : k0_(platform::random_u64()), k1_(platform::random_u64()) {}

std::size_t KeyedHash::operator()(std::string_view s) const noexcept {
    SipState st{k0_ ^ 0x736f6d6570736575ULL, k1_ ^ 0x646f72616e646f6dULL,
                k0_ ^ 0x6c7967656e657261ULL, k1_ ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, p + i, 8);  // little-endian hosts only, like the rest of the program
        st.v3 ^= m;
        st.round();
        st.v0 ^= m;
    }
    // The closing block carries the length's low byte on top and the zero to seven leftover bytes
    // below: "abc" gives 0x0300000000636261. It is mixed in even for an empty string.
    std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
    for (std::size_t j = 0; i + j < n; ++j) last |= static_cast<std::uint64_t>(p[i + j]) << (8 * j);
    st.v3 ^= last;
    st.round();
    st.v0 ^= last;
    st.v2 ^= 0xff;
    st.round();
    st.round();
    st.round();
    return static_cast<std::size_t>(st.v0 ^ st.v1 ^ st.v2 ^ st.v3);
}

}  // namespace qm
