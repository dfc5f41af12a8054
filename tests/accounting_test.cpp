// writerwait's counts on asks and runs made up by hand: how an ask is
// counted, and the figures of the second table.

#include "companions/writerwait/accounting.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t boundns = 200;

// Granted within the bound is in time, past it late, never granted starved;
// every ask is one of the three.
TEST(AccountingTest, EachAskIsInTimeLateOrStarved)
{
    ask_counts counts;
    countask(&counts, true, 10, boundns);      // in time
    countask(&counts, true, boundns, boundns); // in time, at the bound exactly
    countask(&counts, true, 201, boundns);     // late
    countask(&counts, false, 200, boundns);    // starved at the bound
    countask(&counts, false, 5'000, boundns);  // starved, however long it waited
    EXPECT_EQ(5U, counts.asked);
    EXPECT_EQ(2U, counts.intime);
    EXPECT_EQ(1U, counts.late);
    EXPECT_EQ(2U, starvedof(counts));
}

// Reads and retries a second over the run; reads lost against the base.
TEST(AccountingTest, RatesAndLossAreOverTheRunAndTheBase)
{
    EXPECT_DOUBLE_EQ(250.0, persecond(500, 2'000'000'000));
    EXPECT_DOUBLE_EQ(0.0, persecond(0, 1'000'000'000));
    EXPECT_DOUBLE_EQ(25.0, lostpercent(750, 1000));
    EXPECT_DOUBLE_EQ(0.0, lostpercent(1000, 1000));
    EXPECT_NEAR(-10.0, lostpercent(1100, 1000), 1e-9);
}

} // namespace
