#include "src/lib/swap.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct swap_case {
    int x;
    int y;
};

class SwapTableTest : public ::testing::TestWithParam<swap_case> {};

TEST_P(SwapTableTest, ExchangesBothValuesExactly)
{
    const swap_case c = GetParam();
    int x = c.x;
    int y = c.y;
    swap(&x, &y);
    EXPECT_EQ(c.y, x);
    EXPECT_EQ(c.x, y);
    swap(&x, &y);
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
}

// INT_MAX with 1 and INT_MIN with -1 overflow an exchange done by sums and
// differences, which UndefinedBehaviorSanitizer then reports; the other ends
// of the range are exchanged exactly, whatever the sign.
INSTANTIATE_TEST_SUITE_P(SwapTest, SwapTableTest,
                         ::testing::Values(swap_case{12, 90}, swap_case{-7, -300}, swap_case{INT_MIN, INT_MAX},
                                           swap_case{INT_MAX, -1}, swap_case{0, INT_MIN}, swap_case{INT_MAX, 1},
                                           swap_case{INT_MIN, -1}));

TEST(SwapTest, SameAddressLeavesValue)
{
    int value = 12;
    swap(&value, &value);
    EXPECT_EQ(12, value);
}

} // namespace
