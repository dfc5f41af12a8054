// The poll that stands in for a timed lock, on a clock of the test's own:
// monotonic_ns and sleep_until are defined here, in place of the locks
// library's, so that every try and every sleep falls where the poll's own
// arithmetic puts it, on any machine. How late a poll returns on the real
// clock is poll_until_timing's.

#include "locks/guard_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The clock moves only when the poll sleeps or a try takes time.
std::int64_t clock_ns = 0;
std::vector<std::int64_t> wakes;

} // namespace

std::int64_t monotonic_ns()
{
    return clock_ns;
}

void sleep_until(std::int64_t when)
{
    wakes.push_back(when);
    clock_ns = std::max(clock_ns, when);
}

namespace {

constexpr std::int64_t us = 1000;
// Far from 0, so that a sleep measured from 0 instead of the time shows.
constexpr std::int64_t start = 7 * ns_per_second;

struct poll_case {
    const char *name;
    std::int64_t deadline_us;           // after the start
    int free_at;                        // the try that takes the lock; 0 for none
    std::int64_t try_us;                // how long each try takes
    std::vector<std::int64_t> wakes_us; // after the start
};

// The sleeps from 1 us doubling up to 1 ms, each measured from the end of
// the try before it, the last one cut at the deadline, and no sleep once a
// try has ended at or past it.
TEST(PollUntilTest, SleepsDoubleUpToAMillisecondAndStopAtTheDeadline)
{
    const std::vector<poll_case> cases{
        {"deadline passed", 0, 0, 0, {}},
        {"free at once", 1000, 1, 0, {}},
        {"free at the fourth try", 1000, 4, 0, {1, 3, 7}},
        {"held to the deadline", 5500, 0, 0, {1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2023, 3023, 4023, 5023, 5500}},
        {"tries of 300 us", 1000, 0, 300, {301, 603, 907}},
    };
    for (const poll_case &each : cases) {
        clock_ns = start;
        wakes.clear();
        int tries = 0;
        const bool granted = poll_until(
            [&] {
                clock_ns += each.try_us * us;
                return ++tries == each.free_at;
            },
            start + each.deadline_us * us);
        std::vector<std::int64_t> woken_us;
        woken_us.reserve(wakes.size());
        for (const std::int64_t wake : wakes) {
            woken_us.push_back((wake - start) / us);
        }
        EXPECT_EQ(each.free_at != 0, granted) << each.name;
        EXPECT_EQ(each.wakes_us, woken_us) << each.name;
        EXPECT_EQ(static_cast<int>(each.wakes_us.size()) + 1, tries) << each.name;
    }
}

} // namespace
