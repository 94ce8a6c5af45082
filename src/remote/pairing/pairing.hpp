#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remote/pairing/pairing_code.hpp"

namespace qm::remote {

// Ten digits and the upper-case letters without I, L, O and U: nothing a person
// reading the code aloud or typing it could confuse.
inline constexpr std::string_view kPairingAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kPairingCodeLength = 8;
inline constexpr std::uint32_t kMaxPairingAttempts = 5;

enum class PairingOutcome { Accepted, NoCode, WrongCode, TooManyAttempts };

// A fresh code of 8 alphabet characters, 5 random bits each; nothing when the
// random generator fails.
std::optional<std::string> new_pairing_code();

// What a person may have typed, made comparable: white space and "-" dropped,
// a-z upper-cased, I and L read as 1, O as 0, U as V.
std::string normalize_pairing_code(std::string_view text);

// Checks a submission against the open code, all in one step so that one code
// can be used once and every miss counts: expired (`life` or more since it was
// started) or absent gives NoCode; a match uses the code up; the fifth miss
// discards it. The comparison does not stop at the first differing character.
PairingOutcome check_code(std::optional<PairingCode>& slot, std::string_view submitted,
                          std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration life);

// Whole seconds until the code expires (`life` at its start, 0 in its last
// second); nothing once it has expired.
std::optional<std::uint64_t> pairing_seconds_left(const PairingCode& code, std::chrono::steady_clock::time_point now,
                                                  std::chrono::steady_clock::duration life);

}  // namespace qm::remote
