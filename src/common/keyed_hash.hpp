#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm {

// SipHash-1-3 under a random key drawn when the hasher is made, so a map's
// iteration order differs from run to run and cannot be steered by its keys.
class KeyedHash {
public:
    using is_transparent = void;
    KeyedHash();
    KeyedHash(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}
    std::size_t operator()(std::string_view s) const noexcept;

private:
    std::uint64_t k0_, k1_;
};

template <class V>
using KeyedMap = std::unordered_map<std::string, V, KeyedHash, std::equal_to<>>;

}  // namespace qm
