/*
 * Tests the pairing code rules directly, with time points passed in rather than read from a clock.
 * New codes are checked against the alphabet and typed text against its normal form. check_code is
 * then run on an optional slot, which it empties once a code is accepted, expired or missed too
 * often.
 */
#include "remote/pairing/pairing.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An arbitrary start; the checks depend only on the time elapsed since it.
const Clock::time_point kT0 = Clock::time_point(1000s);
constexpr Clock::duration kLife = 120s;

// Builds a filled slot with no misses yet.
std::optional<PairingCode> code_at(std::string code, Clock::time_point started = kT0) {
    return PairingCode{std::move(code), started, 0};
}

TEST(PairingCode, NewCodesUseTheAlphabet) {
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        auto code = new_pairing_code();
        ASSERT_TRUE(code);
        ASSERT_EQ(code->size(), 8u);
        for (char c : *code) {
            ASSERT_NE(kPairingAlphabet.find(c), std::string_view::npos) << c;
            seen.insert(c);
        }
    }
    // 1,600 characters drawn: every one of the 32 shows up.
    EXPECT_EQ(seen.size(), 32u);
}

TEST(PairingCode, Normalize) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abcd-efgh", "ABCDEFGH"},
        {"AB12 CD34", "AB12CD34"},
        {" \tab\xC2\xA0" "12\xE3\x80\x80", "AB12"},
        {"ILOU", "110V"},
        {"iLou", "110V"},
        {"--", ""},
        {"\xC3\xA9z", "\xC3\xA9Z"},  // non-ASCII letters stay as they are
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_pairing_code(c.in), c.out) << c.in;
}

TEST(PairingCode, TypedFormsAreAccepted) {
    for (const char* typed : {"7K3M9QX1", "7k3m-9qx1", "7K3M 9QXI", "7k3m 9qxl"}) {
        // A fresh slot for each form, since an accepted code is used up.
        auto slot = code_at("7K3M9QX1");
        EXPECT_EQ(check_code(slot, typed, kT0 + 1s, kLife), PairingOutcome::Accepted) << typed;
        EXPECT_FALSE(slot);
    }
    auto slot = code_at("V0V0V0V0");
    // Each u becomes V and each o becomes 0, giving V0V0V0V0.
    EXPECT_EQ(check_code(slot, "uouououo", kT0, kLife), PairingOutcome::Accepted);
}

TEST(PairingCode, FifthMissDiscardsTheCode) {
    auto slot = code_at("7K3M9QX1");
    // Another length, the empty text included, is a miss like any other.
    EXPECT_EQ(check_code(slot, "", kT0, kLife), PairingOutcome::WrongCode);
    EXPECT_EQ(check_code(slot, "7K3M9QX", kT0, kLife), PairingOutcome::WrongCode);
    EXPECT_EQ(check_code(slot, "7K3M9QX12", kT0, kLife), PairingOutcome::WrongCode);
    EXPECT_EQ(check_code(slot, "7K3M9QX2", kT0, kLife), PairingOutcome::WrongCode);
    // Seven, nine and zero characters each counted as one miss, as did the wrong last character.
    EXPECT_EQ(slot->failed_attempts, 4u);
    EXPECT_EQ(check_code(slot, "7K3M9QX3", kT0, kLife), PairingOutcome::TooManyAttempts);
    EXPECT_FALSE(slot);
    EXPECT_EQ(check_code(slot, "7K3M9QX1", kT0, kLife), PairingOutcome::NoCode);
}

TEST(PairingCode, LifeOf120Seconds) {
    auto slot = code_at("7K3M9QX1");
    // WrongCode rather than NoCode shows the code is still alive at 119.9 seconds. The right code
    // at 120 seconds then finds it expired.
    EXPECT_EQ(check_code(slot, "00000000", kT0 + 119900ms, kLife), PairingOutcome::WrongCode);
    EXPECT_EQ(check_code(slot, "7K3M9QX1", kT0 + 120s, kLife), PairingOutcome::NoCode);
    EXPECT_FALSE(slot);
    auto again = code_at("7K3M9QX1");
    EXPECT_EQ(check_code(again, "7K3M9QX1", kT0 + 119900ms, kLife), PairingOutcome::Accepted);
}

TEST(PairingCode, UsedCodeCannotBeReused) {
    auto slot = code_at("7K3M9QX1");
    EXPECT_EQ(check_code(slot, "7K3M9QX1", kT0, kLife), PairingOutcome::Accepted);
    EXPECT_EQ(check_code(slot, "7K3M9QX1", kT0, kLife), PairingOutcome::NoCode);
}

TEST(PairingCode, SecondsLeft) {
    PairingCode c{"7K3M9QX1", kT0, 0};
    EXPECT_EQ(pairing_seconds_left(c, kT0, kLife), 120u);
    // Part seconds are rounded down: 119.6 left shows as 119.
    EXPECT_EQ(pairing_seconds_left(c, kT0 + 400ms, kLife), 119u);
    EXPECT_EQ(pairing_seconds_left(c, kT0 + 1s, kLife), 119u);
    // Half a second left shows as 0 with the code still valid; expiry is told apart by having no
    // value at all.
    EXPECT_EQ(pairing_seconds_left(c, kT0 + 119500ms, kLife), 0u);
    EXPECT_EQ(pairing_seconds_left(c, kT0 + 120s, kLife), std::nullopt);
}

}  // namespace
}  // namespace qm::remote
