// writerwait's counts on asks and runs made up by hand: how an ask is
// counted, and the figures of the second table.

#include "companions/writerwait/accounting.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t bound_ns = 200;

// Granted within the bound is in time, past it late, never granted starved;
// every ask is one of the three.
TEST(AccountingTest, EachAskIsInTimeLateOrStarved)
{
    ask_counts counts;
    count_ask(&counts, true, 10, bound_ns);       // in time
    count_ask(&counts, true, bound_ns, bound_ns); // in time, at the bound exactly
    count_ask(&counts, true, 201, bound_ns);      // late
    count_ask(&counts, false, 200, bound_ns);     // starved at the bound
    count_ask(&counts, false, 5'000, bound_ns);   // starved, however long it waited
    EXPECT_EQ(5U, counts.asked);
    EXPECT_EQ(2U, counts.in_time);
    EXPECT_EQ(1U, counts.late);
    EXPECT_EQ(2U, starved_of(counts));
}

// Reads and retries a second over the run; reads lost against the base.
TEST(AccountingTest, RatesAndLossAreOverTheRunAndTheBase)
{
    EXPECT_DOUBLE_EQ(250.0, per_second(500, 2'000'000'000));
    EXPECT_DOUBLE_EQ(0.0, per_second(0, 1'000'000'000));
    EXPECT_DOUBLE_EQ(25.0, lost_percent(750, 1000));
    EXPECT_DOUBLE_EQ(0.0, lost_percent(1000, 1000));
    EXPECT_NEAR(-10.0, lost_percent(1100, 1000), 1e-9);
}

} // namespace
