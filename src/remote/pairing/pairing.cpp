/*
 * Creates pairing codes, brings typed ones into the same alphabet and checks them against the one
 * open code. The check takes the slot itself, so expiry, a match or too many misses empty it in
 * the same call. Nothing here locks, so callers must hold whatever guards the slot.
 */
#include "remote/pairing/pairing.hpp"

#include <openssl/crypto.h>

#include "common/unicode_text.hpp"
#include "platform/random.hpp"

namespace qm::remote {

std::optional<std::string> new_pairing_code() {
    std::uint8_t bytes[kPairingCodeLength];
    if (!platform::fill_random(bytes)) return std::nullopt;
    std::string code;
    // 256 is a multiple of 32, so the low five bits are uniform.
    for (std::uint8_t b : bytes) code.push_back(kPairingAlphabet[b % kPairingAlphabet.size()]);
    // The raw bytes would reveal the code, and a plain memset on a dying array may be optimised
    // away.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return code;
}

std::string normalize_pairing_code(std::string_view text) {
    std::string out;
    for (char32_t c : decode_utf8(text)) {
        if (is_unicode_white_space(c) || c == U'-') continue;
        // Upper-casing comes before the look-alike swaps, which test only capitals: "oil-u"
        // becomes "011V".
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        if (c == U'I' || c == U'L') c = U'1';
        else if (c == U'O') c = U'0';
        else if (c == U'U') c = U'V';
        append_utf8(out, c);
    }
    return out;
}

PairingOutcome check_code(std::optional<PairingCode>& slot, std::string_view submitted,
                          std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration life) {
    if (!slot) return PairingOutcome::NoCode;
    if (now - slot->started >= life) {
        slot.reset();
        return PairingOutcome::NoCode;
    }
    std::string given = normalize_pairing_code(submitted);
    // Lengths are compared first because CRYPTO_memcmp reads given.size() bytes from both buffers.
    bool equal = given.size() == slot->code.size() &&
                 CRYPTO_memcmp(given.data(), slot->code.data(), given.size()) == 0;
    if (equal) {
        slot.reset();
        return PairingOutcome::Accepted;
    }
    // Misses one to four return WrongCode; the fifth empties the slot, so a sixth try gets NoCode.
    if (++slot->failed_attempts >= kMaxPairingAttempts) {
        slot.reset();
        return PairingOutcome::TooManyAttempts;
    }
    return PairingOutcome::WrongCode;
}

std::optional<std::uint64_t> pairing_seconds_left(const PairingCode& code, std::chrono::steady_clock::time_point now,
                                                  std::chrono::steady_clock::duration life) {
    auto elapsed = now - code.started;
    if (elapsed < std::chrono::steady_clock::duration::zero()) elapsed = {};
    if (elapsed >= life) return std::nullopt;
    // The cast truncates, so 1.9 seconds left reads as 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(life - elapsed).count());
}

}  // namespace qm::remote
