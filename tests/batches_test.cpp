// A reader's batch loop on a clock, reads and a pool made up by hand: which
// reads it counts, where its window opens and closes, and how long it reads
// on past the end for the others.

#include "companions/crossover/measure/batches.hpp"
#include "companions/crossover/measure/schedule.hpp"
#include "locks/kind.hpp"
#include "locks/marks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace {

// A window from 10 us to 110 us on the made-up clock, with 50 us of grace.
constexpr window_times times{.start = 10'000, .end = 110'000, .grace = 50'000};

// How long the reads take: cost each until the clock reaches change_at, later
// from then on.
struct pace {
    const char *what;
    std::int64_t wakes; // the clock's first reading
    std::int64_t cost;
    std::int64_t change_at;
    std::int64_t later;
};

void PrintTo(const pace &p, std::ostream *os)
{
    *os << p.what;
}

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
constexpr pace steady{"steady", 0, 100, never, 100};

// The loop's clock, read, edges and pool, noting what the loop did with
// them. The clock moves on by what each read takes, and by 1 ns at each
// reading, so that a loop that only reads the clock ends too. Every reader
// has passed the end once false_polls polls have said not.
struct fake_window {
    pace given;
    long false_polls = 0;
    std::int64_t now = given.wakes;
    std::int64_t began = 0; // the clock's last reading: where the batch under way began
    int phase = 0;          // 0 before opened(), 1 until closed(), 2 after
    std::array<std::uint64_t, 3> reads{};
    std::uint64_t lead = 0;   // reads of batches begun before the start
    std::uint64_t inside = 0; // and inside the window
    int opens = 0;
    int closes = 0;
    std::int64_t opened_at = -1; // the clock's reading at opened()
    std::int64_t closed_at = -1;
    long polls = 0;
    long polls_before_close = 0;
    long batches_after = 0;         // clock readings after closed(): batches read past the end
    std::int64_t latest_batch = -1; // where the last batch that read began

    std::int64_t clock()
    {
        began = now++;
        batches_after += phase == 2 ? 1 : 0;
        return began;
    }
    void read()
    {
        ++reads[static_cast<std::size_t>(phase)];
        lead += began < times.start ? 1 : 0;
        inside += began >= times.start && began < times.end ? 1 : 0;
        latest_batch = began;
        now += now < given.change_at ? given.cost : given.later;
    }
    void opened()
    {
        ++opens;
        opened_at = began;
        phase = 1;
    }
    void closed()
    {
        ++closes;
        closed_at = began;
        phase = 2;
    }
    bool all_passed()
    {
        polls_before_close += phase < 2 ? 1 : 0;
        return polls++ >= false_polls;
    }
    std::uint64_t run()
    {
        return read_batches(
            times, [this] { return clock(); }, [this] { read(); }, [this] { opened(); }, [this] { closed(); },
            [this] { return all_passed(); });
    }
};

class BatchCountTest : public ::testing::TestWithParam<pace> {};

// Whatever the reads cost and however the batch grows or shrinks, the count
// is the reads of the batches begun inside the window, all of them read
// between its opening and its close. Before the opening the reader reads,
// uncounted, from the time it wakes.
TEST_P(BatchCountTest, CountsTheReadsOfTheBatchesBegunInsideTheWindow)
{
    fake_window fake{.given = GetParam()};
    const std::uint64_t counted = fake.run();
    EXPECT_EQ(fake.inside, counted);
    EXPECT_EQ(fake.inside, fake.reads[1]);
    EXPECT_EQ(fake.lead, fake.reads[0]);
    EXPECT_EQ((GetParam().wakes < times.start), (fake.lead > 0)) << fake.lead << " reads before the start";
    EXPECT_EQ(1, fake.opens);
    EXPECT_EQ(1, fake.closes);
    EXPECT_LE(times.start, fake.opened_at);
    EXPECT_LE(times.end, fake.closed_at);
}

INSTANTIATE_TEST_SUITE_P(Paces, BatchCountTest,
                         ::testing::Values(steady, pace{"dearer inside the window", 0, 20, 60'000, 300},
                                           pace{"cheaper inside the window", 0, 3'000, 60'000, 20},
                                           pace{"dear just before the end", 0, 20, 105'000, 100'000},
                                           pace{"woken after the opening", 30'000, 100, never, 100},
                                           pace{"one read outlasting the window", 0, 200'000, never, 200'000}));

// Past the end a reader reads on, a batch for each poll that says not all
// have passed, having said it passed before the first poll.
TEST(BatchGraceTest, ReadsOnUntilAllHavePassed)
{
    for (const long false_polls : {0L, 1L, 3L}) {
        fake_window fake{.given = steady, .false_polls = false_polls};
        static_cast<void>(fake.run());
        EXPECT_EQ(false_polls, fake.batches_after) << false_polls << " polls before all passed";
        EXPECT_EQ(false_polls + 1, fake.polls) << false_polls << " polls before all passed";
        EXPECT_EQ(0, fake.polls_before_close) << false_polls << " polls before all passed";
    }
}

// A reader that never passes keeps the others reading for the grace, and
// no longer: the last batch begins inside it, and ends past it.
TEST(BatchGraceTest, ReadsOnForTheGraceWhenOneNeverPasses)
{
    fake_window fake{.given = steady, .false_polls = std::numeric_limits<long>::max()};
    static_cast<void>(fake.run());
    EXPECT_GT(times.end + times.grace, fake.latest_batch);
    EXPECT_LE(times.end + times.grace, fake.began);
}

// A kind whose reads return the values given, in turn, each making its read
// again once where asked: the pair's sums, or a record's marks.
template <bool marks> struct given_reads {
    static constexpr kind_traits traits{.name = "given", .reads_mark = marks};
    struct reader_handle {};
    std::vector<int> values;
    std::vector<bool> again;
    std::size_t next = 0;
    int insides = 0;
    template <class inside_type> int read(reader_handle & /*handle*/, inside_type inside, std::uint64_t *retries)
    {
        inside();
        *retries += again[next] ? 1U : 0U;
        return values[next++];
    }
};

// Each read is tallied: its value summed, a read made again counted, and a
// value not of one write whole counted torn: a sum other than the pair's,
// or the torn mark.
TEST(ReadTallyTest, CountsTornReadsAndRetries)
{
    given_reads<false> pair{.values = {102, 180, 102, 24}, .again = {false, true, false, false}};
    given_reads<true> record{.values = {7, torn_mark, torn_mark, 9}, .again = {true, true, false, false}};
    given_reads<false>::reader_handle pair_handle;
    given_reads<true>::reader_handle record_handle;
    read_tally pairs;
    read_tally records;
    for (int i = 0; i < 4; ++i) {
        tally_read(
            pair, pair_handle, [&pair] { ++pair.insides; }, &pairs);
        tally_read(
            record, record_handle, [&record] { ++record.insides; }, &records);
    }
    EXPECT_EQ(4, pair.insides);
    EXPECT_EQ(102U + 180U + 102U + 24U, pairs.seen);
    EXPECT_EQ(1U, pairs.retries);
    EXPECT_EQ(2U, pairs.torn);
    EXPECT_EQ(4, record.insides);
    EXPECT_EQ(2U, records.retries);
    EXPECT_EQ(2U, records.torn);
}

} // namespace
