// The sweep's own decisions on inputs made up by hand: how many readers,
// where each runs, in what order the cases come, how a hold's ticks are
// corrected, and when a window opens and closes.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/measure/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

// The counts double from 1 and end at one fewer than the processors, which
// always runs: the most readers that leave the coordinator a processor.
TEST(DecisionsTest, ReaderCountsDoubleUpToOneFewerThanTheProcessors)
{
    struct count_case {
        long processors;
        std::vector<long> counts;
    };
    for (const count_case &c : {count_case{1, {1}}, count_case{2, {1}}, count_case{3, {1, 2}}, count_case{4, {1, 2, 3}},
                                count_case{9, {1, 2, 4, 8}}, count_case{15, {1, 2, 4, 8, 14}},
                                count_case{1000, {1, 2, 4, 8, 16, 32, 64, 128, 255}}}) {
        EXPECT_EQ(c.counts, reader_counts_for(c.processors, 255)) << c.processors << " processors";
    }
}

// A workload's readers: the coordinator keeps a processor, and each
// writer, where there is one for each beside a reader, another; two fewer
// than the processors where none are asked for; one at least.
TEST(DecisionsTest, AWorkloadsReadersLeaveTheCoordinatorAndTheWritersTheirs)
{
    struct reader_case {
        long processors;
        long writes;
        long writers;
        long most;
        long fallback;
    };
    for (const reader_case &c :
         {reader_case{1, 1'000, 1, 1, 1}, reader_case{2, 1'000, 1, 1, 1}, reader_case{2, 0, 1, 1, 1},
          reader_case{3, 1'000, 1, 1, 1}, reader_case{3, 0, 1, 2, 1}, reader_case{15, 1'000, 1, 13, 13},
          reader_case{15, 0, 1, 14, 13}, reader_case{3, 1'000, 2, 2, 1}, reader_case{4, 1'000, 2, 1, 1},
          reader_case{15, 1'000, 4, 10, 10}, reader_case{15, 0, 4, 14, 13}}) {
        const long most = workload_most_readers(c.processors, c.writes, c.writers);
        EXPECT_EQ(c.most, most) << c.processors << " processors, " << c.writes << " writes, " << c.writers
                                << " writers";
        EXPECT_EQ(c.fallback, workload_readers(c.processors, most))
            << c.processors << " processors, " << c.writes << " writes, " << c.writers << " writers";
    }
}

// Writers sharing a rate: each takes every writers-th due time of the one
// writer's plan, from its own, so that together they are that plan's due
// times, each once, and keep its rate.
TEST(DecisionsTest, WritersShareOneWritersDueTimes)
{
    constexpr std::int64_t start = 1'000;
    for (const std::int64_t end : {start + 20'000'000, start + 20'000'001, start + 1, start + 2'500'000}) {
        const write_plan one = writer_plan(start, end, 1'000, 0, 1);
        for (const long writers : {1L, 2L, 3L, 7L}) {
            std::vector<std::int64_t> dues;
            for (long writer = 0; writer < writers; ++writer) {
                const write_plan mine = writer_plan(start, end, 1'000, writer, writers);
                EXPECT_EQ(one.every_ns * writers, mine.every_ns);
                for (std::uint64_t i = 0; i < planned_writes(mine); ++i) {
                    dues.push_back(mine.start + static_cast<std::int64_t>(i) * mine.every_ns);
                }
            }
            std::sort(dues.begin(), dues.end());
            std::vector<std::int64_t> expected;
            for (std::uint64_t i = 0; i < planned_writes(one); ++i) {
                expected.push_back(one.start + static_cast<std::int64_t>(i) * one.every_ns);
            }
            EXPECT_EQ(expected, dues) << writers << " writers to " << end;
        }
    }
}

// The points past the grid of holds, as (writes a second, bytes, readers).
std::vector<std::tuple<long, long, long>> triples(const std::vector<mix_point> &points)
{
    std::vector<std::tuple<long, long, long>> found;
    found.reserve(points.size());
    for (const mix_point &point : points) {
        found.emplace_back(point.writes_per_second, point.bytes, point.readers);
    }
    return found;
}

// Past the holds: at 8 bytes each rate but 0 with one reader and the most;
// past 8 bytes each size at each rate with the most. A writer takes a
// processor of its own, so beside each the most is one fewer; each at least
// one, and each point once however often a rate or size is given.
TEST(DecisionsTest, MixPointsLeaveTheWriterAProcessor)
{
    struct point_row {
        const char *name;
        std::vector<long> writes;
        std::vector<long> bytes;
        long processors;
        std::vector<std::tuple<long, long, long>> points;
    };
    const std::vector<long> writes{0, 1'000, 100'000};
    const std::vector<long> bytes{8, 64, 1'024, 16'384};
    const std::vector<point_row> cases{
        {"defaults on 15",
         writes,
         bytes,
         15,
         {{1'000, 8, 1},
          {1'000, 8, 13},
          {100'000, 8, 1},
          {100'000, 8, 13},
          {0, 64, 14},
          {1'000, 64, 13},
          {100'000, 64, 13},
          {0, 1'024, 14},
          {1'000, 1'024, 13},
          {100'000, 1'024, 13},
          {0, 16'384, 14},
          {1'000, 16'384, 13},
          {100'000, 16'384, 13}}},
        {"defaults on 2",
         writes,
         bytes,
         2,
         {{1'000, 8, 1},
          {100'000, 8, 1},
          {0, 64, 1},
          {1'000, 64, 1},
          {100'000, 64, 1},
          {0, 1'024, 1},
          {1'000, 1'024, 1},
          {100'000, 1'024, 1},
          {0, 16'384, 1},
          {1'000, 16'384, 1},
          {100'000, 16'384, 1}}},
        {"on 3", {0, 1'000}, {8, 64}, 3, {{1'000, 8, 1}, {0, 64, 2}, {1'000, 64, 1}}},
        {"no 8 bytes",
         writes,
         {1'024, 64},
         15,
         {{0, 1'024, 14}, {1'000, 1'024, 13}, {100'000, 1'024, 13}, {0, 64, 14}, {1'000, 64, 13}, {100'000, 64, 13}}},
        {"no writes", {0}, bytes, 15, {{0, 64, 14}, {0, 1'024, 14}, {0, 16'384, 14}}},
        {"only the pair, no writes", {0}, {8}, 15, {}},
        {"repeated", {1'000, 1'000}, {8, 64, 8}, 15, {{1'000, 8, 1}, {1'000, 8, 13}, {1'000, 64, 13}}},
        {"capped", {0, 1'000}, {8, 64}, 1'000, {{1'000, 8, 1}, {1'000, 8, 255}, {0, 64, 255}, {1'000, 64, 255}}},
    };
    for (const point_row &c : cases) {
        EXPECT_EQ(c.points, triples(mix_points_for(c.writes, c.bytes, c.processors, 255))) << c.name;
    }
    // Four writers take four processors beside the readers: none from a
    // point without writes.
    const std::vector<std::tuple<long, long, long>> four_writers{
        {1'000, 8, 1}, {1'000, 8, 10}, {0, 64, 14}, {1'000, 64, 10}};
    EXPECT_EQ(four_writers, triples(mix_points_for({0, 1'000}, {8, 64}, 15, 255, 4)));
}

// The coordinator keeps the first processor; readers take the others, and
// share it only where there is no other.
TEST(DecisionsTest, ReadersLeaveTheCoordinatorItsProcessor)
{
    EXPECT_EQ(7, reader_place(0, {7}));
    EXPECT_EQ(5, reader_place(0, {3, 5}));
    const std::vector<int> places{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28};
    std::set<int> taken;
    for (std::size_t reader = 0; reader + 1 < places.size(); ++reader) {
        const int place = reader_place(reader, places);
        EXPECT_NE(places[0], place) << "reader " << reader;
        taken.insert(place);
    }
    EXPECT_EQ(places.size() - 1, taken.size()) << "each reader a processor of its own";
}

// Every order of three cases comes as often as any other: not only the
// cyclic ones, and none favoured as a draw over the whole range favours
// some. Seeded, so the counts are the same at every run; a fair shuffle
// gives each order a sixth of 60000, within 4 %, where one standard deviation is 1 %.
TEST(DecisionsTest, ShuffleIsUniformOverEveryOrder)
{
    // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): a fixed seed, so that the counts are the same at every run
    std::mt19937_64 random(42);
    std::map<std::vector<std::size_t>, long> seen;
    constexpr long shuffles = 60'000;
    for (long i = 0; i < shuffles; ++i) {
        std::vector<std::size_t> order{0, 1, 2};
        shuffle(&order, &random);
        ++seen[order];
    }
    EXPECT_EQ(6U, seen.size());
    for (const auto &[order, count] : seen) {
        EXPECT_NEAR(static_cast<double>(shuffles) / 6, static_cast<double>(count), 0.04 * shuffles / 6)
            << order[0] << order[1] << order[2];
    }
}

// A draw below a bound stays below it and comes out even; a bound of one
// leaves nothing to draw.
TEST(DecisionsTest, DrawBelowIsUniform)
{
    // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): a fixed seed, so that the counts are the same at every run
    std::mt19937_64 random(7);
    std::vector<long> counts(5, 0);
    for (int i = 0; i < 50'000; ++i) {
        const std::uint64_t drawn = draw_below(&random, 5);
        ASSERT_LT(drawn, 5U);
        ++counts[static_cast<std::size_t>(drawn)];
    }
    for (const long count : counts) {
        EXPECT_NEAR(10000.0, static_cast<double>(count), 400);
    }
    EXPECT_EQ(0U, draw_below(&random, 1));
}

// Each repetition runs every case once, in an order of its own; the same
// seed gives the same orders.
TEST(DecisionsTest, EachRepetitionShufflesEveryCaseAfresh)
{
    const auto orders = case_orders(40, 5, 1);
    ASSERT_EQ(5U, orders.size());
    std::vector<std::size_t> all(40);
    std::iota(all.begin(), all.end(), 0);
    for (std::size_t rep = 0; rep < orders.size(); ++rep) {
        std::vector<std::size_t> sorted = orders[rep];
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(all, sorted) << "repetition " << rep;
        if (rep > 0) {
            EXPECT_NE(orders[rep - 1], orders[rep]) << "repetition " << rep;
        }
    }
    EXPECT_EQ(orders, case_orders(40, 5, 1));
    EXPECT_NE(orders, case_orders(40, 5, 2));
}

// A hold's ticks grow where they took too little and shrink where they took
// too much, measured beyond the sum alone, by at most four times a step.
TEST(DecisionsTest, CorrectsTheTicksByWhatTheyTookBeyondTheSumAlone)
{
    struct correction {
        double read_ns; // a read with 100 ticks, at a nominal 1000 ns; the sum alone takes 10
        double ticks;
    };
    for (const correction &c : {correction{1010, 100}, correction{510, 200}, correction{2010, 50}, correction{20, 400},
                                correction{100'010, 25}, correction{10, 100}, correction{5, 100}}) {
        EXPECT_DOUBLE_EQ(c.ticks, corrected_ticks(100, 1000, c.read_ns, 10)) << c.read_ns << " ns a read";
    }
}

// A probe spans many of its hold, however short the window: one shorter
// than its hold would count no read begun inside it.
TEST(DecisionsTest, AProbeSpansManyOfItsHold)
{
    struct probe_case {
        std::int64_t window_ns;
        std::int64_t hold_ns;
        std::int64_t length;
    };
    for (const probe_case &c :
         {probe_case{1'000'000, 0, 5'000'000}, probe_case{20'000'000, 100'000, 20'000'000},
          probe_case{1'000'000, 100'000, 5'000'000}, probe_case{1'000'000, 10'000'000, 400'000'000},
          probe_case{20'000'000, 1'000'000, 40'000'000}}) {
        EXPECT_EQ(c.length, probe_length(c.window_ns, c.hold_ns, 5'000'000)) << c.hold_ns << " ns in " << c.window_ns;
    }
}

// Calibrated on a reader that reads alone at 3 ticks a ns, from a guess
// 30 % off, the hold comes out as asked and is measured so, a hold longer
// than the shortest probe included: reads are counted by whether they
// begin inside the probe, so a probe shorter than its hold counts none.
TEST(DecisionsTest, CalibratesAHoldLongerThanTheShortestProbe)
{
    constexpr double ticks_per_ns = 3;
    constexpr double alone_ns = 40;
    const auto ns_per_read = [](double ticks, std::int64_t probe_ns) {
        const double read_ns = alone_ns + ticks / ticks_per_ns;
        const double begun = std::floor(static_cast<double>(probe_ns) / read_ns);
        return static_cast<double>(probe_ns) / std::max(begun, 1.0);
    };
    for (const std::int64_t window : {std::int64_t{1'000'000}, std::int64_t{20'000'000}}) {
        for (const std::int64_t hold : {std::int64_t{100}, std::int64_t{100'000}, std::int64_t{1'000'000},
                                        std::int64_t{6'000'000}, std::int64_t{10'000'000}}) {
            const calibrated_hold calibrated =
                calibrate_hold(hold, 1.3 * ticks_per_ns * static_cast<double>(hold), alone_ns,
                               {.window_ns = window, .least_ns = 5'000'000, .corrections = 3}, ns_per_read);
            const auto nominal = static_cast<double>(hold);
            EXPECT_NEAR(nominal, calibrated.ticks / ticks_per_ns, 0.05 * nominal) << hold << " ns in " << window;
            EXPECT_NEAR(nominal, calibrated.measured_ns, 0.05 * nominal) << hold << " ns in " << window;
        }
    }
}

// A workload's hold is within its tolerance of the one asked, or not; the
// sum alone, or a hold never measured, is neither.
TEST(DecisionsTest, AMeasuredHoldIsWithinATenthOfTheOneAsked)
{
    struct hold_case {
        std::int64_t asked;
        std::optional<double> measured;
        std::optional<bool> within;
    };
    for (const hold_case &c :
         {hold_case{10'000, 10'999, true}, hold_case{10'000, 9'000, true}, hold_case{10'000, 11'001, false},
          hold_case{10'000, 8'999, false}, hold_case{10'000'000, 80'000'000, false},
          hold_case{10'000, std::nullopt, std::nullopt}, hold_case{0, 5, std::nullopt}}) {
        EXPECT_EQ(c.within, hold_within(c.asked, c.measured)) << c.asked << " ns";
    }
}

// A window opens a lead after its post, the same whatever the clock and the
// window, so that every reader is awake and reading by then; it lasts as
// long as asked, and its grace is its own length, but at most 2 ms.
TEST(DecisionsTest, AWindowOpensALeadAfterItsPostWithAGraceUpTo2ms)
{
    struct window_case {
        std::int64_t now;
        std::int64_t window_ns;
        std::int64_t grace;
    };
    const std::int64_t lead = window_after(0, 1'000'000).start;
    EXPECT_LT(0, lead);
    for (const window_case &c : {window_case{0, 1'000'000, 1'000'000}, window_case{5'000'000'123, 1'999'999, 1'999'999},
                                 window_case{7, 2'000'000, 2'000'000}, window_case{7, 2'000'001, 2'000'000},
                                 window_case{86'400'000'000'000, 1'000'000'000, 2'000'000}}) {
        const window_times times = window_after(c.now, c.window_ns);
        EXPECT_EQ(c.now + lead, times.start) << c.window_ns << " ns at " << c.now;
        EXPECT_EQ(times.start + c.window_ns, times.end) << c.window_ns << " ns at " << c.now;
        EXPECT_EQ(c.grace, times.grace) << c.window_ns << " ns at " << c.now;
    }
}

} // namespace
