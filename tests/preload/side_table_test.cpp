// The biased kind's table of each lock's bias, on its own: an entry for
// each address, a reset that makes a made-again lock's entry fresh, and a
// lock that finds no room going unbiased.

#include "companions/preload/side_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

using small_table = side_table<64>;

TEST(SideTableTest, EachLockHasAnEntryOfItsOwn)
{
    const auto table = std::make_unique<small_table>();
    std::array<int, 8> locks{};
    const int *first_lock = locks.data();
    EXPECT_EQ(table->find(first_lock), nullptr);
    lock_bias *first = table->find_or_add(first_lock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(table->find(first_lock), first);
    EXPECT_EQ(table->find_or_add(first_lock), first);
    for (std::size_t i = 1; i < locks.size(); ++i) {
        lock_bias *other = table->find_or_add(&locks.at(i));
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, first);
    }
}

// A lock destroyed and made again at its address starts unbiased, with no
// inhibit time left from its earlier life: its first slow read sets the bias.
TEST(SideTableTest, ResetMakesTheEntryFresh)
{
    const auto table = std::make_unique<small_table>();
    int lock = 0;
    lock_bias *bias = table->find_or_add(&lock);
    ASSERT_NE(bias, nullptr);
    bias->biased.store(false);
    bias->inhibit_until_ns.store(INT64_MAX);
    after_slow_read(*bias, 1000);
    EXPECT_FALSE(bias->biased.load());
    table->reset(&lock);
    EXPECT_EQ(table->find(&lock), bias);
    EXPECT_EQ(bias->inhibit_until_ns.load(), 0);
    after_slow_read(*bias, 1000);
    EXPECT_TRUE(bias->biased.load());
    table->reset(&lock);
    EXPECT_FALSE(bias->biased.load());
}

// Past the entries a probe reaches, a lock has none, and the locks that
// have one keep theirs.
TEST(SideTableTest, AFullTableLeavesALockUnbiased)
{
    const auto table = std::make_unique<side_table<small_table::most_probes>>();
    std::array<int, small_table::most_probes + 1> locks{};
    std::size_t added = 0;
    for (int &lock : locks) {
        if (table->find_or_add(&lock) != nullptr) {
            ++added;
        }
    }
    EXPECT_EQ(added, small_table::most_probes);
    EXPECT_EQ(table->find_or_add(&locks.back()), nullptr);
    EXPECT_NE(table->find(&locks.front()), nullptr);
}

} // namespace
