// A writer on its plan, on a clock made up by hand: when each write is due,
// when it asks, and how long it waited, measured from its due time where
// it catches up and from its ask where it passes over the writes it was
// late for.

#include "locks/write_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(WritePlanTest, PlansAWriteEveryIntervalFromTheStart)
{
    EXPECT_EQ(0U, planned_writes(plan_for(0, 1'000'000, 0)));
    EXPECT_EQ(0U, planned_writes(plan_for(500, 500, 1'000)));
    EXPECT_EQ(1'000U, planned_writes(plan_for(7, 1'000'000'007, 1'000)));
    // Due at 0, 400 and 800 of a window of 1,000 ns.
    EXPECT_EQ(3U, planned_writes({.start = 0, .end = 1'000, .every_ns = 400}));
    EXPECT_EQ(400, plan_for(0, 1, 2'500'000).every_ns);
}

struct writer_case {
    const char *what;
    std::int64_t wakes; // the clock's reading when the writer starts
    std::int64_t cost;  // each write's length
    std::uint64_t asks; // the asks granted before one gives up at the end
    std::uint64_t done;
    std::vector<std::int64_t> waits;
};

// Writes due every 100 ns from 1,000 to 1,500: five of them.
TEST(WritePlanTest, WaitsRunFromEachWritesDueTime)
{
    const write_plan plan{.start = 1'000, .end = 1'500, .every_ns = 100};
    const std::vector<writer_case> cases{
        {"on time, writes cost nothing", 0, 0, 9, 5, {0, 0, 0, 0, 0}},
        {"on time, writes of 30 ns", 0, 30, 9, 5, {30, 30, 30, 30, 30}},
        // Each write ends 150 ns after it began, so the writer falls further
        // behind its plan at every one: from its own ask every wait would
        // be 150.
        {"writes longer than the interval", 0, 150, 9, 4, {150, 200, 250, 300, 100}},
        {"started late", 1'250, 10, 9, 5, {260, 170, 80, 10, 10}},
        {"started past the end", 2'000, 10, 9, 0, {500, 400, 300, 200, 100}},
        // The third ask gives up at the end, 1,500: it and the two after it
        // waited until then.
        {"an ask given up", 0, 20, 2, 2, {20, 20, 300, 200, 100}},
    };
    for (const writer_case &each : cases) {
        std::int64_t now = each.wakes;
        std::vector<std::int64_t> waits;
        std::vector<std::int64_t> sleeps;
        std::uint64_t asked = 0;
        const std::uint64_t done = write_on_plan(
            plan, [&now] { return now; },
            [&](std::int64_t when) {
                sleeps.push_back(when);
                now = when;
            },
            [&](std::int64_t deadline) {
                EXPECT_EQ(plan.end, deadline) << each.what;
                if (asked++ == each.asks) {
                    now = plan.end;
                    return false;
                }
                now += each.cost;
                return true;
            },
            [&waits](const plan_write &write) { waits.push_back(write.ended - write.due); });
        EXPECT_EQ(each.done, done) << each.what;
        EXPECT_EQ(each.waits, waits) << each.what;
        for (const std::int64_t when : sleeps) {
            EXPECT_EQ(0, (when - plan.start) % plan.every_ns) << each.what << ": slept to " << when;
        }
    }
}

struct pass_over_case {
    const char *what;
    std::vector<std::int64_t> takes; // each ask's wait for the write side, in turn
    std::vector<std::int64_t> asked; // when each ask was made
    std::uint64_t made;
};

// Asks due every 100 ns from 0 to 1,000, each waiting 250 ns at most.
TEST(WritePlanTest, PassingOverAsksAtTheFirstDueTimeStillToCome)
{
    const write_plan plan{.start = 0, .end = 1'000, .every_ns = 100, .bound_ns = 250, .late = behind::pass_over};
    const std::vector<std::int64_t> none(10, 0);
    const std::vector<pass_over_case> cases{
        {"each ask granted at once", none, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}, 10},
        // The second ask ends at 330: the writes due at 200 and 300 are
        // passed over, not asked for late.
        {"an ask that waited through two due times",
         {0, 230, 0, 0, 0, 0, 0, 0},
         {0, 100, 400, 500, 600, 700, 800, 900},
         8},
        {"an ask that ended on a due time", {0, 200, 0, 0, 0, 0, 0, 0}, {0, 100, 400, 500, 600, 700, 800, 900}, 8},
        // Each ask gives up at its bound and the writer asks again; the
        // last one's bound is past the end, and it ends the writing.
        {"asks that give up at their bound", {999, 999, 999, 999}, {0, 300, 600, 900}, 0},
    };
    for (const pass_over_case &each : cases) {
        std::int64_t now = 0;
        std::size_t ask = 0;
        std::vector<std::int64_t> asked;
        const std::uint64_t made = write_on_plan(
            plan, [&now] { return now; }, [&now](std::int64_t when) { now = when; },
            [&](std::int64_t deadline) {
                EXPECT_EQ(now + plan.bound_ns, deadline) << each.what;
                const std::int64_t takes = ask < each.takes.size() ? each.takes[ask] : 0;
                ++ask;
                if (now + takes > deadline) {
                    now = deadline;
                    return false;
                }
                now += takes;
                return true;
            },
            [&](const plan_write &write) {
                asked.push_back(write.asked);
                EXPECT_EQ(write.due, write.asked) << each.what;
                EXPECT_LE(write.ended - write.asked, plan.bound_ns) << each.what;
            });
        EXPECT_EQ(each.made, made) << each.what;
        EXPECT_EQ(each.asked, asked) << each.what;
    }
}

} // namespace
