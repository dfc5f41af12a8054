// One window of the sweep on a pool, a steal counter and an idle check made
// up by hand: what it asks of each, in what order, and what it makes of the
// replies; and the pool's own sum of several writers' replies.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/measure/one_window.hpp"
#include "companions/crossover/measure/reader_pool.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A pool whose readers reply at once, each with reads of its own; it notes
// each step asked of it, and the test's steal counter and idle check note
// theirs beside them.
struct fake_pool {
    std::vector<std::string> steps;
    sweep_case post(const sweep_case &given, std::int64_t window_ns)
    {
        steps.push_back("post " + std::to_string(given.kind));
        sweep_case work = given;
        work.times = {.start = 1'000, .end = 1'000 + window_ns, .grace = window_ns};
        return work;
    }
    reader_replies collect(const sweep_case &work)
    {
        const long readers = work.readers;
        steps.push_back("collect " + std::to_string(readers));
        reader_replies replies{.readers = {}, .writer = {}, .bare = 2.5e8};
        for (long reader = 0; reader < readers; ++reader) {
            replies.readers.push_back({.reads = static_cast<std::uint64_t>(reader + 7)});
        }
        return replies;
    }
};

// The steal is read before the post and after the replies, and the kind
// checked idle is the one whose replies are in: a hold that a failed release
// left behind is found in the window that left it, under its own kind.
TEST(OneWindowTest, ChecksTheKindJustReadOnceItsRepliesAreIn)
{
    fake_pool pool;
    const auto steal = [&pool] {
        pool.steps.emplace_back("steal");
        return std::int64_t{0};
    };
    const auto check_idle = [&pool](std::size_t kind) { pool.steps.push_back("check " + std::to_string(kind)); };
    std::vector<std::string> expected;
    for (const std::size_t kind : {3U, 7U, 7U, 0U}) {
        sweep_case given;
        given.kind = kind;
        given.readers = 2;
        static_cast<void>(one_window(&pool, steal, check_idle, given, 1'000'000, nullptr));
        const std::string name = std::to_string(kind);
        expected.insert(expected.end(), {"steal", "post " + name, "collect 2", "steal", "check " + name});
    }
    EXPECT_EQ(expected, pool.steps);
}

// The window is its readers' replies, in order, and the bare loop's rate
// where asked for, with the steal over it; unknown where either reading is.
TEST(OneWindowTest, IsTheRepliesWithTheStealOverThem)
{
    struct steal_case {
        std::int64_t before;
        std::int64_t after;
        std::int64_t steal_ns;
    };
    for (const steal_case &c : {steal_case{100, 250, 150}, steal_case{40, 40, 0}, steal_case{-1, 250, unknown_steal},
                                steal_case{100, -1, unknown_steal}}) {
        fake_pool pool;
        // Read twice, no more: a third reading throws.
        const std::array<std::int64_t, 2> readings{c.before, c.after};
        std::size_t taken = 0;
        const auto steal = [&readings, &taken] { return readings.at(taken++); };
        const auto check_idle = [](std::size_t /*kind*/) {};
        sweep_case given;
        given.readers = 3;
        double bare = 0;
        const window_record result = one_window(&pool, steal, check_idle, given, 1'000'000, &bare);
        EXPECT_EQ(c.steal_ns, result.steal_ns) << c.before << " then " << c.after;
        ASSERT_EQ(3U, result.readers.size());
        for (std::size_t reader = 0; reader < 3; ++reader) {
            EXPECT_EQ(reader + 7, result.readers[reader].reads) << "reader " << reader;
        }
        EXPECT_EQ(2.5e8, bare);
    }
}

// Several writers' replies are one window's: their writes and processor
// times added, the most copies waiting the most of any, and the waits
// summed up over every writer's together, not over any one's.
TEST(ReaderpoolTest, WritersRepliesAreOneWindows)
{
    reader_pool pool;
    sweep_case given;
    given.readers = 0;
    given.writes = 1'000;
    given.writers = 2;
    for (int window = 0; window < 2; ++window) {
        const sweep_case work = pool.post(given, 1'000'000);
        pool.reply_writer({.planned = 3, .done = 3, .peak_waiting = 4, .cpu_ns = 100, .wait_ns = 10, .waits = {}},
                          {1'000, 2'000, 900'000});
        pool.reply_writer(
            {.planned = 2, .done = 1, .peak_waiting = 7, .cpu_ns = 50, .wait_ns = unknown_wait, .waits = {}},
            {3'000, 4'000});
        const writer_window both = pool.collect(work).writer;
        EXPECT_EQ(5U, both.planned) << window;
        EXPECT_EQ(4U, both.done) << window;
        EXPECT_EQ(7U, both.peak_waiting) << window;
        EXPECT_EQ(150, both.cpu_ns) << window;
        EXPECT_EQ(unknown_wait, both.wait_ns) << window;
        // Five waits: the median is the third, 3 us; the longest, 900 us.
        EXPECT_EQ(3'000, both.median_ns) << window;
        EXPECT_EQ(900'000, both.longest_ns) << window;
    }
}

} // namespace
