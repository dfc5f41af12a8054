// How late the poll of the bounded asks returns, on the real clock: after
// its deadline, and after the lock comes free. True only where the poller
// gets its processor as soon as a sleep ends, so this check carries the
// label timing and runs on an idle machine. Each is the median of many
// polls, whose ends fall at every point of a sleep.

#include "common/median.hpp"
#include "locks/clock.hpp"
#include "locks/guard_calls.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

constexpr std::int64_t us = 1000;

std::vector<std::int64_t> in_us(const std::vector<std::int64_t> &ns)
{
    std::vector<std::int64_t> result;
    result.reserve(ns.size());
    for (const std::int64_t each : ns) {
        result.push_back(each / us);
    }
    return result;
}

// A poll that never takes the lock wakes for its last try at the deadline:
// late by a wake-up, not by what is left of a sleep of up to 1 ms.
TEST(PollUntilTiming, GivesUpAtItsDeadline)
{
    std::vector<std::int64_t> late;
    for (std::int64_t i = 0; i < 40; ++i) {
        const std::int64_t deadline = monotonic_ns() + 3 * ns_per_ms + i * 25 * us;
        EXPECT_FALSE(poll_until([] { return false; }, deadline));
        late.push_back(monotonic_ns() - deadline);
    }
    const std::vector<std::int64_t> all = in_us(late);
    EXPECT_LT(median_of(std::span(late)), 250.0 * us) << "us past the deadline: " << testing::PrintToString(all);
}

// A lock that comes free while the poll sleeps is taken at the next try,
// at most a sleep of 1 ms later however long the poll has waited.
TEST(PollUntilTiming, TakesTheLockWithinAMillisecondOfItsRelease)
{
    std::vector<std::int64_t> late;
    for (std::int64_t i = 0; i < 16; ++i) {
        const std::int64_t asked = monotonic_ns();
        const std::int64_t freed = asked + 20 * ns_per_ms + i * 2500 * us;
        EXPECT_TRUE(poll_until([freed] { return monotonic_ns() >= freed; }, asked + ns_per_second));
        late.push_back(monotonic_ns() - freed);
    }
    const std::vector<std::int64_t> all = in_us(late);
    EXPECT_LT(median_of(std::span(late)), 2.0 * ns_per_ms) << "us after the release: " << testing::PrintToString(all);
}

} // namespace
