#include "swap.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct SwapCase {
    int x;
    int y;
};

class SwapTableTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapTableTest, ExchangesBothValuesExactly)
{
    const SwapCase c = GetParam();
    int x = c.x;
    int y = c.y;
    swap(&x, &y);
    EXPECT_EQ(c.y, x);
    EXPECT_EQ(c.x, y);
    swap(&x, &y);
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
}

// The ends of the range would overflow an exchange done by arithmetic.
INSTANTIATE_TEST_SUITE_P(SwapTest, SwapTableTest,
                         ::testing::Values(SwapCase{12, 90}, SwapCase{-7, -300}, SwapCase{INT_MIN, INT_MAX},
                                           SwapCase{INT_MAX, -1}, SwapCase{0, INT_MIN}));

TEST(SwapTest, SameAddressLeavesValue)
{
    int value = 12;
    swap(&value, &value);
    EXPECT_EQ(12, value);
}

} // namespace
