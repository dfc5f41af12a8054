// The writer's window on a clock, a processor clock and writes made up by
// hand: the waits from each write's due time, their summary as the pool
// makes it, and the writer's processor time less its spins before due
// times.

#include "companions/crossover/measure/reader_pool.hpp"
#include "companions/crossover/measure/writer_window.hpp"
#include "companions/crossover/records.hpp"
#include "locks/write_plan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The window of writers that made these waits, each writer's its own, as
// the pool sums it up: no reader, a reply from each writer.
writer_window pooled(const std::vector<std::vector<std::int64_t>> &each_writers)
{
    reader_pool pool;
    sweep_case given;
    given.readers = 0;
    given.writes = 1'000;
    given.writers = static_cast<long>(each_writers.size());
    const sweep_case work = pool.post(given, 1'000'000);
    for (const std::vector<std::int64_t> &waits : each_writers) {
        pool.reply_writer({}, waits);
    }
    return pool.collect(work).writer;
}

// Ten writes due 1 us apart from 0. The first takes 2.5 us, the rest 0.1 us
// each; the writer spins 50 ns before each due time it is early for.
struct fake_writer {
    std::int64_t now = 0;
    std::int64_t cpu = 0;
    long writes = 0;
    long awaited = 0;
    [[nodiscard]] std::int64_t clock() const { return now; }
    std::int64_t await_due(std::int64_t due)
    {
        ++awaited;
        now = due;
        cpu += 50;
        return 50;
    }
    bool write()
    {
        const std::int64_t took = writes++ == 0 ? 2'500 : 100;
        now += took;
        cpu += took;
        return true;
    }
};

// The first write ends at 2.5 us; the second, due at 1 us and asked for at
// 2.5 us, at 2.6 us: it waited 1.6 us, not the 0.1 us from its ask. The
// third waited 0.7 us; the other seven, each asked for on time after a
// spin, 0.1 us. The processor time is the writes' 3.4 us, not the spins'.
TEST(WriterWindowTest, WaitsRunFromDueTimesAndSpinsAreNotTheWritersTime)
{
    fake_writer writer;
    std::vector<std::int64_t> waits;
    const writer_window result = write_planned(
        plan_for(0, 10'000, 1'000'000), [&writer] { return writer.clock(); }, [&writer] { return writer.cpu; },
        [&writer](std::int64_t due) { return writer.await_due(due); },
        [&writer](std::int64_t /*deadline*/) { return writer.write(); }, &waits);
    EXPECT_EQ(10U, result.planned);
    EXPECT_EQ(10U, result.done);
    EXPECT_EQ(7, writer.awaited);
    EXPECT_EQ((std::vector<std::int64_t>{2'500, 1'600, 700, 100, 100, 100, 100, 100, 100, 100}), waits);
    EXPECT_EQ(3'400, result.cpu_ns);
    const writer_window summed = pooled({waits});
    EXPECT_EQ(100, summed.median_ns);
    EXPECT_EQ(2'500, summed.p99_ns);
    EXPECT_EQ(2'500, summed.longest_ns);
}

// With a hundred writes the 99th percentile is the 99th wait, not the
// longest nor the median: each write i of 0 to 99 waits i + 1 us from its
// due time, as though each were asked for on time. So it is when two
// writers made them, the first the shorter half: over the two's waits
// together, not over either's alone (50 us or 100 us).
TEST(WriterWindowTest, TheNinetyNinthPercentileIsTheNinetyNinthWait)
{
    std::int64_t now = 0;
    std::int64_t made = 0;
    std::vector<std::int64_t> waits;
    const writer_window result = write_planned(
        plan_for(0, std::int64_t{100} * 1'000'000, 1'000), [&now] { return now; }, [] { return std::int64_t{0}; },
        [&now](std::int64_t due) {
            now = due;
            return std::int64_t{0};
        },
        [&](std::int64_t /*deadline*/) {
            now += ++made * 1'000;
            return true;
        },
        &waits);
    ASSERT_EQ(100U, result.done);
    ASSERT_EQ(100U, waits.size());
    const std::vector<std::int64_t> shorter(waits.begin(), waits.begin() + 50);
    const std::vector<std::int64_t> longer(waits.begin() + 50, waits.end());
    const std::vector<std::vector<std::vector<std::int64_t>>> splits{{waits}, {shorter, longer}};
    for (const std::vector<std::vector<std::int64_t>> &writers : splits) {
        const writer_window summed = pooled(writers);
        EXPECT_EQ(50'500, summed.median_ns) << writers.size() << " writers";
        EXPECT_EQ(99'000, summed.p99_ns) << writers.size() << " writers";
        EXPECT_EQ(100'000, summed.longest_ns) << writers.size() << " writers";
    }
}

} // namespace
