#include "remote/sessions/refusal_tally.hpp"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

using boost::asio::ip::make_address;

TEST(RefusalTally, AnAddressIsToldAtOnceThenOncePerPeriodWhileItGoesOn) {
    RefusalTally t;
    const auto a = make_address("10.0.0.1"), b = make_address("10.0.0.2");
    EXPECT_TRUE(t.note("rate_limited", a));
    EXPECT_FALSE(t.note("rate_limited", a));
    EXPECT_FALSE(t.note("rate_limited", a));
    EXPECT_TRUE(t.note("refused_busy", a));  // another kind is told apart
    EXPECT_TRUE(t.note("rate_limited", b));

    auto first = t.take_summaries();
    ASSERT_EQ(first.size(), 1u);  // only a has refusals not yet told
    EXPECT_EQ(refusal_summary_detail(first[0]), "10.0.0.1 count=2");
    EXPECT_EQ(first[0].event, "rate_limited");

    // a goes on: counted, not told, until the next summary.
    EXPECT_FALSE(t.note("rate_limited", a));
    // b was told and quiet since: forgotten at this summary.
    auto second = t.take_summaries();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(refusal_summary_detail(second[0]), "10.0.0.1 count=1");
    EXPECT_TRUE(t.note("rate_limited", b));

    // a quiet for a whole period is forgotten too: its next refusal is told at once.
    EXPECT_TRUE(t.take_summaries().empty());
    EXPECT_TRUE(t.take_summaries().empty());
    EXPECT_TRUE(t.note("rate_limited", a));
}

}  // namespace
}  // namespace qm::remote
