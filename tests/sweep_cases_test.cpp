// The sweep's cases and its checks of what they measured, on a sweep made
// up by hand: what each slot runs, which torn reads end the run, and which
// copies are accounted for.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/measure/sweep_cases.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr kind_info no_guard{.name = "no guard", .control = true};
constexpr kind_info mutex{.name = "mutex", .mutex = true};

// Two kinds, three holds and two reader counts: twelve slots of the grid;
// then two points, the second a workload's with a hold of its own, whose
// ticks the calibration found with the grid's.
struct slotted {
    sweep_data data;
    std::vector<std::pair<std::size_t, std::size_t>> mixed{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    std::vector<std::int64_t> holds{0, 100, 1'000, 2'500};
    std::vector<std::uint64_t> turns{0, 30, 300, 750};
    std::vector<long> sized_bytes{64}; // the sets of kinds past the pair

    slotted()
    {
        data.kinds = {no_guard, mutex};
        data.holds = {0, 100, 1'000};
        data.reader_counts = {1, 2};
        data.points = {mix_point{.writes_per_second = 1'000, .bytes = 8, .readers = 1, .hold_ns = 0},
                       mix_point{.writes_per_second = 0, .bytes = 64, .readers = 2, .hold_ns = 2'500}};
    }
    [[nodiscard]] slot_case at(std::size_t slot) const
    {
        return case_of_slot(data, slot, grid_cases(data), mixed, holds, turns, sized_bytes);
    }
};

// A slot of the grid is a kind, then a reader count, then a hold: its
// hold's ticks, its readers, no writes, the pair.
TEST(SweepCasesTest, AGridSlotRunsItsHoldAndReaders)
{
    const slotted sweep;
    // Slot 10: kind 0, count 1, hold 2.
    const slot_case grid = sweep.at(10);
    EXPECT_FALSE(grid.mixed);
    EXPECT_EQ(0U, grid.work.kind);
    EXPECT_EQ(300U, grid.work.turns);
    EXPECT_EQ(2, grid.work.readers);
    EXPECT_EQ(0, grid.work.writes);
    EXPECT_EQ(0U, grid.work.size);
    EXPECT_EQ(2U, grid.place.hold);
    EXPECT_EQ(1U, grid.place.count);
}

// A point past the grid runs its own hold, rate, size and readers: a
// workload's hold is its own, not the sum alone.
TEST(SweepCasesTest, APointRunsItsOwnHoldRateSizeAndReaders)
{
    const slotted sweep;
    struct point_case {
        std::size_t slot;
        std::size_t kind;
        std::size_t point;
        std::uint64_t turns;
        long writes;
        std::size_t size; // 0 the pair, then into sized_bytes
        long readers;
    };
    for (const point_case &c : {point_case{12, 0, 0, 0, 1'000, 0, 1}, point_case{15, 1, 1, 750, 0, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        const slot_case point = sweep.at(c.slot);
        EXPECT_TRUE(point.mixed);
        EXPECT_EQ(c.kind, point.work.kind);
        EXPECT_EQ(c.kind, point.place.kind);
        EXPECT_EQ(c.point, point.place.point);
        EXPECT_EQ(c.turns, point.work.turns);
        EXPECT_EQ(c.writes, point.work.writes);
        EXPECT_EQ(c.size, point.work.size);
        EXPECT_EQ(c.readers, point.work.readers);
    }
}

// A kind that keeps reads whole ends the run at its first torn read; the
// control keeps none whole, and the bare loop reads no kind.
TEST(SweepCasesTest, OneTornReadUnderAGuardIsOneTooMany)
{
    const slotted sweep;
    struct torn_case {
        const char *what;
        std::size_t kind;
        std::vector<std::uint64_t> torn; // each reader's
        bool whole;
    };
    for (const torn_case &c :
         {torn_case{"none torn", 1, {0, 0}, true}, torn_case{"one torn", 1, {0, 1}, false},
          torn_case{"several torn", 1, {2, 3}, false}, torn_case{"the control torn", 0, {5, 0}, true},
          torn_case{"the bare loop", 2, {1}, true}}) {
        window_record result;
        for (const std::uint64_t torn : c.torn) {
            result.readers.push_back({.torn = torn});
        }
        EXPECT_EQ(c.whole, reads_whole(sweep.data, c.kind, result)) << c.what;
    }
}

// Every copy but the one published is freed: a copy fewer is leaked, one
// more freed twice or early.
TEST(SweepCasesTest, CopiesAreAccountedForOnlyWhenAllButThePublishedAreFreed)
{
    struct copy_case {
        std::uint64_t published;
        std::uint64_t freed;
        bool accounted;
    };
    for (const copy_case &c : {copy_case{1, 0, true}, copy_case{5, 4, true}, copy_case{5, 3, false},
                               copy_case{5, 0, false}, copy_case{5, 5, false}, copy_case{5, 6, false}}) {
        EXPECT_EQ(c.accounted, copies_accounted(c.published, c.freed))
            << c.published << " published, " << c.freed << " freed";
    }
}

} // namespace
