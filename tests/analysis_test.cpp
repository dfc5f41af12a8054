#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/show/figure_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Windows of a quarter second: a window's reads a second are 4 times its reads.
constexpr std::int64_t quarter = 250'000'000;

constexpr kind_info no_guard{.name = "no guard", .control = true};
constexpr kind_info mutex{.name = "mutex", .reads_write_shared = true, .mutex = true};
constexpr kind_info reader_first{
    .name = "reader-first", .reads_write_shared = true, .sleeps_beside_writer = true, .reader_first = true};
constexpr kind_info one_word{.name = "one word"};
constexpr kind_info seqlock{.name = "seqlock"};

sweep_data sweep_of(std::vector<kind_info> kinds, std::vector<std::int64_t> holds, std::vector<long> reader_counts,
                    long repetitions)
{
    sweep_data data;
    data.kinds = std::move(kinds);
    data.holds = std::move(holds);
    data.reader_counts = std::move(reader_counts);
    data.repetitions = repetitions;
    data.window_ns = quarter;
    return data;
}

// A window's case in its repetition, as indices into the sweep's tables.
struct window_place {
    long rep;
    std::size_t kind;
    std::size_t hold;
    std::size_t count;
};

// A window whose readers each made the reads given and ran all of it, unswitched, nothing stolen.
window_record &add_window(sweep_data &data, window_place at, const std::vector<std::uint64_t> &reads)
{
    window_record win;
    win.repetition = at.rep;
    win.kind = at.kind;
    win.hold = at.hold;
    win.count = at.count;
    for (const std::uint64_t r : reads) {
        win.readers.push_back(reader_window{r, data.window_ns, 0});
    }
    data.windows.push_back(win);
    return data.windows.back();
}

// A window of the case's readers, all reading alike, at this many reads a second together.
window_record &add_rate(sweep_data &data, window_place at, double rate)
{
    const auto readers = static_cast<std::size_t>(data.reader_counts[at.count]);
    const double each = rate * static_cast<double>(data.window_ns) / 1e9 / static_cast<double>(readers);
    EXPECT_EQ(std::floor(each), each) << "a made-up rate must split into whole reads";
    return add_window(data, at, std::vector<std::uint64_t>(readers, static_cast<std::uint64_t>(each)));
}

// Waited to run for the whole window: left out of every figure.
void mark(window_record &win)
{
    win.readers.front().wait_ns = win.readers.front().cpu_ns;
}

std::string show(double value)
{
    std::ostringstream text;
    text << std::setprecision(6) << value;
    return text.str();
}

std::string show(const figure &f)
{
    return f.known ? show(f.value) : "-";
}

std::string show(const figure_range &r)
{
    return show(r.least) + ".." + show(r.greatest) + " of " + std::to_string(r.from);
}

std::string show(const kind_row &r)
{
    return "rate " + show(r.rate) + " [" + show(r.least) + ".." + show(r.greatest) + "] efficiency " +
           show(r.efficiency) + " vs none " + show(r.vs_none) + " most " + show(r.most) + " fewest " + show(r.fewest) +
           " marked " + std::to_string(r.marked);
}

std::string show(const hold_length &h)
{
    return std::to_string(h.nominal_ns) + ": " + show(h.one_reader) + " / " + show(h.most_readers) +
           (!h.within.has_value() ? " unknown"
            : *h.within           ? " within"
                                  : " outside");
}

// Every figure, known or not, is a number, and a range is known at both ends or neither.
void expect_defined(const figure &f, const std::string &what)
{
    EXPECT_TRUE(std::isfinite(f.value)) << what << " is " << f.value;
}

void expect_defined(const figure_range &r, const std::string &what)
{
    expect_defined(r.least, what + ".least");
    expect_defined(r.greatest, what + ".greatest");
    EXPECT_EQ(r.least.known, r.greatest.known) << what;
    EXPECT_EQ(r.least.known, r.from > 0) << what << " from " << r.from;
    if (r.least.known && r.greatest.known) {
        EXPECT_LE(r.least.value, r.greatest.value) << what;
    }
}

void expect_defined(const analysis &result)
{
    for (const kind_row &r : result.rows) {
        const std::string at =
            "row " + std::to_string(r.kind) + "/" + std::to_string(r.hold) + "/" + std::to_string(r.count) + " ";
        for (const auto &[f, name] :
             {std::pair{r.rate, "rate"}, std::pair{r.least, "least"}, std::pair{r.greatest, "greatest"},
              std::pair{r.efficiency, "efficiency"}, std::pair{r.vs_none, "vs_none"}, std::pair{r.most, "most"},
              std::pair{r.fewest, "fewest"}}) {
            expect_defined(f, at + name);
        }
        EXPECT_EQ(r.least.known, r.greatest.known) << at;
        if (r.least.known) {
            EXPECT_LE(r.least.value, r.rate.value) << at;
            EXPECT_LE(r.rate.value, r.greatest.value) << at;
        }
    }
    for (const hold_length &h : result.holds) {
        expect_defined(h.one_reader, "hold " + std::to_string(h.nominal_ns) + " one reader");
        expect_defined(h.most_readers, "hold " + std::to_string(h.nominal_ns) + " most readers");
    }
    expect_defined(result.ceiling, "ceiling");
    expect_defined(result.reader_first_over_mutex, "reader_first_over_mutex");
    expect_defined(result.one_word_one_reader, "one_word_one_reader");
    expect_defined(result.one_word_most_readers, "one_word_most_readers");
    expect_defined(result.seqlock_one_reader, "seqlock_one_reader");
    expect_defined(result.seqlock_most_readers, "seqlock_most_readers");
    expect_defined(result.no_guard_over_bare, "no_guard_over_bare");
    for (const mix_row &r : result.mixed) {
        const std::string at = "mixed row " + std::to_string(r.point) + "/" + std::to_string(r.kind) + " ";
        for (const auto &[f, name] :
             {std::pair{r.rate, "rate"}, std::pair{r.least, "least"}, std::pair{r.greatest, "greatest"},
              std::pair{r.vs_none, "vs_none"}, std::pair{r.planned, "planned"}, std::pair{r.done, "done"},
              std::pair{r.wait_median_ns, "wait_median_ns"}, std::pair{r.wait_p99_ns, "wait_p99_ns"},
              std::pair{r.wait_longest_ns, "wait_longest_ns"}, std::pair{r.retries_per_read, "retries_per_read"},
              std::pair{r.peak_waiting, "peak_waiting"}, std::pair{r.writer_cpu, "writer_cpu"}}) {
            expect_defined(f, at + name);
        }
    }
}

// The analysis of a sweep, every figure of it checked defined.
analysis analysed(const sweep_data &data)
{
    analysis result = analyse(data);
    expect_defined(result);
    return result;
}

const kind_row &row_at(const analysis &result, const sweep_data &data, std::size_t kind, std::size_t hold,
                       std::size_t count)
{
    return result.rows.at(row_index(data, kind, hold, count));
}

// Marks -------------------------------------------------------------------

// A window of two readers, the first of which ran all of it unwaited; the
// second's figures as given, of a kind that spins or one whose readers sleep.
struct mark_case {
    const char *what;
    std::size_t kind;         // 0 spins (reader-first, sleeping only beside a writer), 1 sleeps (the mutex)
    std::int64_t cpu_ns;      // the second reader's, of a window of 1 ms
    std::int64_t wait_ns;     // its wait to run
    std::int64_t involuntary; // its involuntary switches
    std::int64_t steal_ns;
    unsigned marks;
    std::uint64_t writes = 0; // planned in the window
    std::int64_t writer_wait_ns = 0;
};

void PrintTo(const mark_case &c, std::ostream *os)
{
    *os << c.what;
}

class MarkTest : public ::testing::TestWithParam<mark_case> {};

TEST_P(MarkTest, MarksAWindowForEachCauseOfLostTime)
{
    sweep_data data = sweep_of({reader_first, mutex}, {0}, {2}, 1);
    data.window_ns = 1'000'000;
    window_record &win = add_window(data, {0, GetParam().kind, 0, 0}, {7, 9});
    win.readers[1].cpu_ns = GetParam().cpu_ns;
    win.readers[1].wait_ns = GetParam().wait_ns;
    win.readers[1].involuntary = GetParam().involuntary;
    win.steal_ns = GetParam().steal_ns;
    win.writer.planned = GetParam().writes;
    win.writer.wait_ns = GetParam().writer_wait_ns;
    EXPECT_EQ(GetParam().marks, marks_of(data, win));
}

// A spinner and a sleeper equally disturbed are equally marked: by the wait
// to run, whatever the processor time; and where the wait is unknown, by a
// run short of 90 %, whatever the kind.
INSTANTIATE_TEST_SUITE_P(
    MarkTest, MarkTest,
    ::testing::Values(mark_case{"clean", 0, 1'000'000, 0, 0, 0, 0U},
                      mark_case{"steal time", 0, 1'000'000, 0, 0, 1, stolen},
                      mark_case{"steal time unknown", 0, 1'000'000, 0, 0, -1, 0U},
                      mark_case{"spinner waited 1 % exactly", 0, 990'000, 10'000, 0, 0, 0U},
                      mark_case{"spinner waited past 1 %", 0, 989'999, 10'001, 0, 0, waited},
                      mark_case{"sleeper waited 1 % exactly", 1, 1'000, 10'000, 0, 0, 0U},
                      mark_case{"sleeper waited past 1 %", 1, 1'000, 10'001, 0, 0, waited},
                      mark_case{"spinner ran short unwaited", 0, 1'000, 0, 0, 0, 0U},
                      mark_case{"sleeper ran short unwaited", 1, 1'000, 0, 0, 0, 0U},
                      mark_case{"asleep beside a writer, waited", 0, 1'000, 500'000, 0, 0, waited, 5},
                      mark_case{"switched out for a moment", 0, 999'000, 1'000, 3, 0, 0U},
                      mark_case{"sleeper switched out, waited", 1, 1'000, 20'000, 3, 0, waited},
                      mark_case{"wait unknown, spinner at 90 % exactly", 0, 900'000, unknown_wait, 0, 0, 0U},
                      mark_case{"wait unknown, spinner under 90 %", 0, 899'999, unknown_wait, 0, 0, ran_short},
                      mark_case{"wait unknown, sleeper under 90 %", 1, 899'999, unknown_wait, 0, 0, ran_short},
                      mark_case{"wait unknown, asleep beside a writer", 0, 1'000, unknown_wait, 0, 0, ran_short, 5},
                      mark_case{"writer waited past 1 %", 1, 1'000, 0, 0, 0, waited, 5, 10'001},
                      mark_case{"writer waited 1 % exactly", 1, 1'000, 0, 0, 0, 0U, 5, 10'000},
                      mark_case{"writer's wait unknown", 1, 1'000, 0, 0, 0, 0U, 5, unknown_wait},
                      mark_case{"no writes, a writer's wait left over", 0, 1'000'000, 0, 0, 0, 0U, 0, 10'001},
                      mark_case{"every cause", 0, 0, 900'000, 2, 5, waited | stolen}));

TEST(AnalysisMarkTest, MarksEachWindowByItselfAndCountsTheMarked)
{
    sweep_data data = sweep_of({reader_first, mutex}, {0, 100}, {1}, 2);
    add_window(data, {1, 1, 1, 0}, {5}).readers[0].cpu_ns = 10;            // ran short, unwaited: clean
    add_window(data, {0, 0, 1, 0}, {5}).readers[0].wait_ns = quarter / 2;  // waited
    add_window(data, {1, 0, 0, 0}, {5}).steal_ns = 3;                      // stolen
    add_window(data, {0, 1, 0, 0}, {5}).readers[0].involuntary = 1;        // switched out: clean
    add_window(data, {0, 0, 0, 0}, {5}).readers[0].wait_ns = unknown_wait; // ran it all, wait unknown: clean
    add_window(data, {1, 1, 0, 0}, {5}).readers[0] = {.reads = 5, .cpu_ns = 10, .wait_ns = unknown_wait}; // ran short
    const analysis result = analysed(data);
    std::vector<unsigned> marks;
    for (const window_record &win : data.windows) {
        marks.push_back(marks_of(data, win));
    }
    EXPECT_EQ((std::vector<unsigned>{0U, waited, stolen, 0U, 0U, ran_short}), marks);
    EXPECT_EQ(3, result.marked_windows);
}

// More than a quarter of the windows marked, and the machine was too busy to
// measure; a quarter exactly is not. The windows beside a writer or past
// the pair count as the grid's do.
TEST(AnalysisMarkTest, IsTooBusyPastAQuarterOfTheWindowsMarked)
{
    struct busy_case {
        long marked;       // of eight windows of the grid
        long mixed;        // windows beside a writer or past the pair
        long mixed_marked; // of those
        bool too_busy;
    };
    for (const busy_case c :
         {busy_case{0, 0, 0, false}, busy_case{2, 0, 0, false}, busy_case{3, 0, 0, true}, busy_case{8, 0, 0, true},
          busy_case{2, 4, 1, false}, busy_case{2, 4, 2, true}, busy_case{0, 4, 4, true}}) {
        sweep_data data = sweep_of({reader_first, mutex}, {0}, {1}, 8);
        for (long rep = 0; rep < 8; ++rep) {
            window_record &win = add_window(data, {rep, 0, 0, 0}, {5});
            if (rep < c.marked) {
                mark(win);
            }
        }
        for (long m = 0; m < c.mixed; ++m) {
            window_record win = data.windows.front();
            win.readers[0].wait_ns = m < c.mixed_marked ? quarter : 0;
            data.mixed.push_back(win);
        }
        const analysis result = analysed(data);
        EXPECT_EQ(c.too_busy, result.too_busy) << c.marked << " of 8 marked, " << c.mixed_marked << " of " << c.mixed;
        EXPECT_EQ(c.marked + c.mixed_marked, result.marked_windows);
    }
}

// Rows ------------------------------------------------------------------------

// A spinning kind and no guard, 1 and 2 readers, five repetitions; the row of
// interest is the spinner at hold 100 with 2 readers.
sweep_data row_sweep()
{
    sweep_data data = sweep_of({no_guard, reader_first}, {0, 100}, {1, 2}, 5);
    const std::vector<std::vector<std::uint64_t>> two_readers = {
        {3000, 1000}, {2500, 2000}, {100'000, 100'000}, {1500, 1000}, {4000, 3000}};
    const std::vector<std::uint64_t> one_reader = {2500, 2400, 2600, 2500, 2700};
    for (long rep = 0; rep < 5; ++rep) {
        const auto r = static_cast<std::size_t>(rep);
        window_record &win = add_window(data, {rep, 1, 1, 1}, two_readers[r]);
        if (rep == 2) {
            mark(win);
        }
        add_window(data, {rep, 1, 1, 0}, {one_reader[r]});
        add_window(data, {rep, 0, 1, 1}, {4250, 4250});
        add_window(data, {rep, 0, 1, 0}, {8000});
        // At the sum alone, figures of their own, to show a row reads only its own case.
        add_window(data, {rep, 1, 0, 1}, {9, 11});
        add_window(data, {rep, 1, 0, 0}, {13});
    }
    return data;
}

TEST(AnalysisRowTest, IsTheMedianLeastAndGreatestOfTheUnmarkedWindows)
{
    const sweep_data data = row_sweep();
    const analysis result = analysed(data);
    ASSERT_EQ(8U, result.rows.size());
    // Unmarked rates 16000, 18000, 10000, 28000 (the marked 800000 left out):
    // median 17000. Most reader 12000, 10000, 6000, 16000: 11000; fewest
    // 4000, 8000, 4000, 12000: 6000. One reader's median is 10000, so the
    // efficiency is 17000 / (2 × 10000); no guard's is 34000.
    EXPECT_EQ("rate 17000 [10000..28000] efficiency 0.85 vs none 0.5 most 11000 fewest 6000 marked 1",
              show(row_at(result, data, 1, 1, 1)));
    EXPECT_EQ("rate 10000 [9600..10800] efficiency 1 vs none 0.3125 most 10000 fewest 10000 marked 0",
              show(row_at(result, data, 1, 1, 0)));
    EXPECT_EQ("rate 34000 [34000..34000] efficiency 0.53125 vs none 1 most 17000 fewest 17000 marked 0",
              show(row_at(result, data, 0, 1, 1)));
    EXPECT_EQ("rate 80 [80..80] efficiency 0.769231 vs none - most 44 fewest 36 marked 0",
              show(row_at(result, data, 1, 0, 1)));
}

TEST(AnalysisRowTest, CountsAMissingWindowAsMarkedAndAnAllMarkedRowAsUnknown)
{
    sweep_data data = row_sweep();
    for (window_record &win : data.windows) {
        if (win.kind == 1 && win.hold == 1 && win.count == 0) {
            mark(win);
        }
    }
    data.windows.erase(data.windows.begin()); // the spinner's first window at hold 100, 2 readers
    const analysis result = analysed(data);
    // Rates 18000, 10000, 28000: no one-reader row, so no efficiency.
    EXPECT_EQ("rate 18000 [10000..28000] efficiency - vs none 0.529412 most 10000 fewest 8000 marked 2",
              show(row_at(result, data, 1, 1, 1)));
    EXPECT_EQ("rate - [-..-] efficiency - vs none - most - fewest - marked 5", show(row_at(result, data, 1, 1, 0)));
}

// A retry stands for its repetition's marked window, never for an unmarked
// one, in whatever order the windows come: each repetition gives one rate.
TEST(AnalysisRowTest, ARetryStandsForAMarkedWindowOnly)
{
    struct attempts {
        const char *what;
        std::vector<bool> marked; // each attempt's, in the order they come
        const char *row;
    };
    for (const attempts &c : {
             attempts{"the first unmarked", {false}, "rate 4000 [4000..4000] marked 0"},
             attempts{"unmarked at the second", {true, false}, "rate 8000 [8000..8000] marked 0"},
             attempts{"unmarked at the third", {true, true, false}, "rate 12000 [12000..12000] marked 0"},
             attempts{"an unmarked one before a marked", {false, true}, "rate 4000 [4000..4000] marked 0"},
             attempts{"every attempt marked", {true, true, true}, "rate - [-..-] marked 1"},
         }) {
        sweep_data data = sweep_of({reader_first}, {0}, {1}, 1);
        for (std::size_t attempt = 0; attempt < c.marked.size(); ++attempt) {
            // Each attempt reads at its own rate: 4000, 8000, 12000 reads a second.
            window_record &win = add_window(data, {0, 0, 0, 0}, {1000 * (attempt + 1)});
            win.attempt = static_cast<long>(attempt);
            if (c.marked[attempt]) {
                mark(win);
            }
        }
        const analysis result = analysed(data);
        const kind_row &r = row_at(result, data, 0, 0, 0);
        EXPECT_EQ(c.row, "rate " + show(r.rate) + " [" + show(r.least) + ".." + show(r.greatest) + "] marked " +
                             std::to_string(r.marked))
            << c.what;
    }
}

TEST(AnalysisRowTest, ListsRowsByKindThenReaderCountThenHold)
{
    const sweep_data data = sweep_of({no_guard, reader_first, mutex}, {0, 100}, {1, 2, 4}, 1);
    const analysis result = analysed(data);
    ASSERT_EQ(18U, result.rows.size());
    std::size_t at = 0;
    for (std::size_t hold = 0; hold < 2; ++hold) {
        for (std::size_t count = 0; count < 3; ++count) {
            for (std::size_t kind = 0; kind < 3; ++kind) {
                EXPECT_EQ(at, row_index(data, kind, hold, count));
                EXPECT_EQ(kind, result.rows[at].kind);
                EXPECT_EQ(hold, result.rows[at].hold);
                EXPECT_EQ(count, result.rows[at].count);
                ++at;
            }
        }
    }
}

// Hold lengths ----------------------------------------------------------------

// No guard alone, each case's readers reading alike; a read's time is
// 2.5e8 / its reader's reads, in ns.
sweep_data hold_sweep()
{
    sweep_data data = sweep_of({mutex, no_guard}, {0, 50, 100, 1000, 10000}, {1, 2, 4}, 2);
    struct timing {
        std::size_t hold;
        std::uint64_t one;  // reads of one reader
        std::uint64_t two;  // of each of 2
        std::uint64_t four; // of each of 4
    };
    const std::vector<timing> timings = {
        {0, 25'000'000, 20'000'000, 15'625'000}, // 10, 12.5 and 16 ns
        {1, 6'250'000, 4'000'000, 3'906'250},    // 40, 62.5, 64 ns
        {2, 2'500'000, 2'000'000, 1'953'125},    // 100, 125, 128 ns
        {3, 250'000, 200'000, 250'000},          // 1000, 1250, 1000 ns
        {4, 25'000, 20'000, 20'000},             // 10000, 12500, 12500 ns
    };
    for (long rep = 0; rep < 2; ++rep) {
        for (const timing &t : timings) {
            add_window(data, {rep, 1, t.hold, 0}, {t.one});
            add_window(data, {rep, 1, t.hold, 1}, {t.two, t.two});
            add_window(data, {rep, 1, t.hold, 2}, {t.four, t.four, t.four, t.four});
            add_window(data, {rep, 0, t.hold, 0}, {7});
            add_window(data, {rep, 0, t.hold, 2}, {7, 7, 7, 7});
        }
    }
    return data;
}

TEST(AnalysisHoldTest, IsNoGuardsTimeAReadLessItsTimeAtTheSumAloneAtTheSameReaderCount)
{
    const analysis result = analysed(hold_sweep());
    ASSERT_EQ(5U, result.holds.size());
    // One reader: less 10 ns; four readers: less 16 ns.
    EXPECT_EQ("0: 0 / 0 within", show(result.holds[0]));
    EXPECT_EQ("50: 30 / 48 outside", show(result.holds[1]));
    EXPECT_EQ("100: 90 / 112 within", show(result.holds[2]));
    EXPECT_EQ("1000: 990 / 984 within", show(result.holds[3]));
    EXPECT_EQ("10000: 9990 / 12484 outside", show(result.holds[4]));
}

TEST(AnalysisHoldTest, IsWithinAt15PercentEitherSide)
{
    // One reader's read at the sum alone takes 10 ns; at the hold of 1000 ns
    // four readers' stays 984 ns, the one reader's varies.
    struct within_case {
        std::uint64_t reads; // of the one reader at the hold of 1000 ns: 2.5e8 / reads ns a read
        bool within;
    };
    for (const within_case &w : {within_case{217'391, true},     // 1150.0 ns less 10: 1140.0
                                 within_case{213'675, false},    // 1170.0 less 10: 1160.0
                                 within_case{287'356, true},     // 870.0 less 10: 860.0
                                 within_case{294'118, false}}) { // 850.0 less 10: 840.0
        sweep_data data = hold_sweep();
        for (window_record &win : data.windows) {
            if (win.kind == 1 && win.hold == 3 && win.count == 0) {
                win.readers[0].reads = w.reads;
            }
        }
        const analysis result = analysed(data);
        EXPECT_EQ(std::optional<bool>(w.within), result.holds[3].within) << show(result.holds[3]);
    }
}

// The ceiling -------------------------------------------------------------------

// A hold that one side could not measure is neither within nor outside.
TEST(AnalysisHoldTest, IsUnknownWhereEitherSideIsUnknown)
{
    sweep_data data = hold_sweep();
    for (window_record &win : data.windows) {
        if (win.kind == 1 && win.hold == 3 && win.count == 2) {
            mark(win);
        }
    }
    const analysis result = analysed(data);
    EXPECT_EQ("1000: 990 / - unknown", show(result.holds[3]));
}

TEST(AnalysisCeilingTest, IsTheFastestSharedWriterAtTheSumAloneWithMoreThanOneReader)
{
    // no guard counts for nothing even where it says it writes; one word
    // writes nothing; one reader's rate is not a transfer between readers.
    kind_info writing_control = no_guard;
    writing_control.reads_write_shared = true;
    sweep_data data = sweep_of({writing_control, mutex, reader_first, one_word}, {0, 100}, {1, 2, 4}, 3);
    struct best_rates {
        double reader_first2;
        double reader_first4;
        double mutex2;
        double mutex4;
    };
    // Repetitions' ceilings: 1.8e7 (the mutex at 4), 1.4e7 (reader-first at 4); in the
    // third, reader-first's marked window at 4 might have been the fastest: none.
    const std::vector<best_rates> bests = {
        {1.6e7, 1.0e7, 8e6, 1.8e7}, {1.2e7, 1.4e7, 6e6, 9e6}, {2.0e7, 9e7, 1.1e7, 1e7}};
    for (long rep = 0; rep < 3; ++rep) {
        const best_rates &b = bests[static_cast<std::size_t>(rep)];
        add_rate(data, {rep, 2, 0, 1}, b.reader_first2);
        window_record &marked = add_rate(data, {rep, 2, 0, 2}, b.reader_first4);
        if (rep == 2) {
            mark(marked);
        }
        add_rate(data, {rep, 1, 0, 1}, b.mutex2);
        add_rate(data, {rep, 1, 0, 2}, b.mutex4);
        add_rate(data, {rep, 2, 0, 0}, 4e7);
        add_rate(data, {rep, 1, 0, 0}, 3e7);
        add_rate(data, {rep, 2, 1, 2}, 5e7); // not the sum alone
        for (std::size_t count = 0; count < 3; ++count) {
            add_rate(data, {rep, 0, 0, count}, 1e9);
            add_rate(data, {rep, 3, 0, count}, 5e8);
        }
    }
    const analysis result = analysed(data);
    EXPECT_TRUE(result.can_judge);
    EXPECT_EQ("1.4e+07..1.8e+07 of 2", show(result.ceiling));
    EXPECT_EQ(std::vector<std::size_t>{2}, result.ceiling_unmeasured);
}

TEST(AnalysisCeilingTest, LeavesOutARepetitionWithAWindowMarkedOrMissing)
{
    sweep_data data = sweep_of({mutex, reader_first}, {0}, {1, 2}, 4);
    for (long rep = 0; rep < 4; ++rep) {
        add_rate(data, {rep, 0, 0, 0}, 9e7); // one reader: no candidate
        window_record &fast = add_rate(data, {rep, 1, 0, 1}, rep == 3 ? 2e7 : 1.2e7 - 1e6 * static_cast<double>(rep));
        if (rep == 1) {
            mark(fast);
        }
        if (rep != 2) {
            add_rate(data, {rep, 0, 0, 1}, 8e6);
        }
    }
    const analysis result = analysed(data);
    EXPECT_EQ("1.2e+07..2e+07 of 2", show(result.ceiling));
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), result.ceiling_unmeasured);
    EXPECT_EQ(std::vector<std::size_t>{}, result.ceiling_excused);
}

// The mutex read at 1e7 with two readers; reader-first's window was marked,
// and only the model, at twice its prediction below the mutex's rate, can
// say that it was not the fastest.
struct ceiling_excuse_case {
    const char *what;
    figure predicted; // reader-first's with two readers
    bool mutex_marked;
    const char *ceiling;
    std::vector<std::size_t> unmeasured;
    std::vector<std::size_t> excused;
};

void PrintTo(const ceiling_excuse_case &c, std::ostream *os)
{
    *os << c.what;
}

class AnalysisCeilingExcuseTest : public ::testing::TestWithParam<ceiling_excuse_case> {};

TEST_P(AnalysisCeilingExcuseTest, ExcusesAMarkedWindowOnlyByTheModel)
{
    const ceiling_excuse_case &c = GetParam();
    sweep_data data = sweep_of({mutex, reader_first}, {0}, {1, 2}, 1);
    window_record &mutex_window = add_rate(data, {0, 0, 0, 1}, 1e7);
    if (c.mutex_marked) {
        mark(mutex_window);
    }
    mark(add_rate(data, {0, 1, 0, 1}, 9e7));
    std::vector<figure> predicted(data.kinds.size() * data.holds.size() * data.reader_counts.size());
    predicted.at(row_index(data, 1, 0, 1)) = c.predicted;
    predicted.at(row_index(data, 0, 0, 1)) = figure{1e6, true};
    const analysis result = analyse(data, predicted);
    EXPECT_EQ(c.ceiling, show(result.ceiling));
    EXPECT_EQ(c.unmeasured, result.ceiling_unmeasured);
    EXPECT_EQ(c.excused, result.ceiling_excused);
}

INSTANTIATE_TEST_SUITE_P(
    AnalysisCeilingExcuseTest, AnalysisCeilingExcuseTest,
    ::testing::Values(ceiling_excuse_case{"no prediction", figure{}, false, "-..- of 0", {1}, {}},
                      ceiling_excuse_case{
                          "twice it below the best", figure{4.9e6, true}, false, "1e+07..1e+07 of 1", {}, {1}},
                      ceiling_excuse_case{"twice it at the best", figure{5e6, true}, false, "-..- of 0", {1}, {}},
                      // Nothing measured to be below: the mutex, predicted slow, is no best.
                      ceiling_excuse_case{"no best", figure{10, true}, true, "-..- of 0", {0, 1}, {}}));

// Ratios ------------------------------------------------------------------------

TEST(AnalysisRatioTest, ReaderFirstOverTheMutexIsAtTheHoldNearestOneMicrosecondWithTheMostReaders)
{
    sweep_data data = sweep_of({no_guard, mutex, reader_first}, {0, 950, 1100}, {1, 2, 4}, 3);
    // At 950 ns, 4 readers: 7.5 and 8; the third repetition marked.
    add_rate(data, {0, 2, 1, 2}, 3e7);
    add_rate(data, {0, 1, 1, 2}, 4e6);
    add_rate(data, {1, 2, 1, 2}, 2.4e7);
    add_rate(data, {1, 1, 1, 2}, 3e6);
    mark(add_rate(data, {2, 2, 1, 2}, 4e7));
    add_rate(data, {2, 1, 1, 2}, 1e6);
    for (long rep = 0; rep < 3; ++rep) {
        add_rate(data, {rep, 2, 2, 2}, 2e7); // 1100 ns: 2
        add_rate(data, {rep, 1, 2, 2}, 1e7);
        add_rate(data, {rep, 2, 1, 1}, 1e7); // 950 ns, 2 readers: 1
        add_rate(data, {rep, 1, 1, 1}, 1e7);
    }
    const analysis result = analysed(data);
    EXPECT_EQ("7.5..8 of 2", show(result.reader_first_over_mutex));
}

TEST(AnalysisRatioTest, OneWordAndTheSeqlockAreOverNoGuardAtTheSumAloneWithOneReaderAndWithTheMost)
{
    sweep_data data = sweep_of({seqlock, no_guard, one_word}, {0, 100}, {1, 2, 4}, 3);
    struct rep_rates {
        double none1, one_word1, seqlock1, none4, one_word4, seqlock4;
    };
    const std::vector<rep_rates> reps = {{5e8, 4e8, 3e8, 1.6e9, 1.2e9, 8e8},
                                         {5e8, 3.5e8, 2.76e8, 2e9, 1.3e9, 9e8},
                                         {5e8, 4.5e8, 2.5e8, 2.4e9, 2.4e9, 2.4e9}};
    for (long rep = 0; rep < 3; ++rep) {
        const rep_rates &r = reps[static_cast<std::size_t>(rep)];
        add_rate(data, {rep, 1, 0, 0}, r.none1);
        add_rate(data, {rep, 2, 0, 0}, r.one_word1);
        add_rate(data, {rep, 0, 0, 0}, r.seqlock1);
        window_record &none4 = add_rate(data, {rep, 1, 0, 2}, r.none4);
        if (rep == 2) {
            mark(none4);
        }
        add_rate(data, {rep, 2, 0, 2}, r.one_word4);
        add_rate(data, {rep, 0, 0, 2}, r.seqlock4);
        // Elsewhere than the sum alone, or at 2 readers: figures that must not count.
        for (std::size_t kind = 0; kind < 3; ++kind) {
            add_rate(data, {rep, kind, 1, 0}, 1e6 * static_cast<double>(kind + 1));
            add_rate(data, {rep, kind, 1, 2}, 4e6 * static_cast<double>(kind + 1));
            add_rate(data, {rep, kind, 0, 1}, 2e6 * static_cast<double>(kind + 1));
        }
    }
    data.bare = {6.25e8, 5e8, 4e8};
    const analysis result = analysed(data);
    EXPECT_EQ("0.7..0.9 of 3", show(result.one_word_one_reader));
    EXPECT_EQ("0.65..0.75 of 2", show(result.one_word_most_readers));
    EXPECT_EQ("0.5..0.6 of 3", show(result.seqlock_one_reader));
    EXPECT_EQ("0.45..0.5 of 2", show(result.seqlock_most_readers));
    EXPECT_EQ("0.8..1.25 of 3", show(result.no_guard_over_bare));
    // No reader-first or mutex in the sweep: nothing to weigh.
    EXPECT_EQ("-..- of 0", show(result.reader_first_over_mutex));
}

// Reads beside a writer, and records past the pair -----------------------------

constexpr kind_info narrow{.name = "one word", .most_bytes = 8};
constexpr kind_info retrying{.name = "seqlock", .retries = true};
constexpr kind_info copying{.name = "copies", .copies = true};

// A reader of a mixed window that ran all of it, unswitched.
reader_window reader_of(std::uint64_t reads, std::uint64_t retries, std::uint64_t torn)
{
    return reader_window{.reads = reads, .cpu_ns = quarter, .retries = retries, .torn = torn};
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): repetition, kind, point, the window's own order
window_record &add_mixed(sweep_data &data, long rep, std::size_t kind, std::size_t point,
                         std::vector<reader_window> readers, writer_window writer)
{
    window_record win;
    win.repetition = rep;
    win.kind = kind;
    win.point = point;
    win.readers = std::move(readers);
    win.writer = std::move(writer);
    data.mixed.push_back(win);
    return data.mixed.back();
}

// A writer's window: its writes planned and made, its waits, the most
// copies waiting and its processor time. Its own median, 99th percentile
// and longest are set far from the pooled, so that a row taking them shows.
writer_window writer_of(std::uint64_t planned, std::uint64_t done, std::vector<std::int64_t> waits,
                        std::uint64_t peak = 0, std::int64_t cpu_ns = 0)
{
    return writer_window{.planned = planned,
                         .done = done,
                         .median_ns = 1,
                         .p99_ns = 2,
                         .longest_ns = 3,
                         .peak_waiting = peak,
                         .cpu_ns = cpu_ns,
                         .wait_ns = 0,
                         .waits = std::move(waits)};
}

// No guard, one word (8 bytes at most), the seqlock that retries and a kind
// that copies, over four repetitions at two points: 500 writes a second on
// the pair, and 64 bytes without writes, two readers at each. One word has
// no windows: at 8 bytes it is missing, at 64 it does not fit.
sweep_data mix_sweep()
{
    sweep_data data = sweep_of({no_guard, narrow, retrying, copying}, {0}, {1}, 4);
    data.processors = 4;
    data.points = {mix_point{.writes_per_second = 500, .bytes = 8, .readers = 2},
                   mix_point{.writes_per_second = 0, .bytes = 64, .readers = 2}};
    // The seqlock beside the writer: the third repetition marked, with
    // figures that would show in any of the row's. Its unmarked waits pooled
    // are 650, 700, 800 four times, 9000, 9500, 30000 and 40000: the median
    // 800 and, of ten, the 99th percentile the longest; the windows' own
    // medians' median would be 9000. It made 363 of 375 writes: 3.2 % short,
    // starving the writer.
    add_mixed(data, 0, 2, 0, {reader_of(1000, 10, 0), reader_of(2000, 20, 1)},
              writer_of(125, 120, {9000, 700, 40000}, 3, 25'000'000));
    add_mixed(data, 1, 2, 0, {reader_of(1500, 5, 2), reader_of(1000, 15, 0)},
              writer_of(124, 118, {800, 800, 9500, 800, 800}, 4, 50'000'000));
    mark(add_mixed(data, 2, 2, 0, {reader_of(100'000, 1000, 4), reader_of(100'000, 1000, 0)},
                   writer_of(1, 1, {1, 1}, 99, 1)));
    add_mixed(data, 3, 2, 0, {reader_of(2500, 30, 0), reader_of(2000, 0, 0)},
              writer_of(126, 125, {30000, 650}, 5, 37'500'000));
    // No guard beside the writer: 40000, 40000, 60000 and 32000 reads a second, 5 torn.
    const std::vector<std::vector<reader_window>> no_guards = {{reader_of(5000, 0, 0), reader_of(5000, 0, 0)},
                                                               {reader_of(6000, 0, 3), reader_of(4000, 0, 0)},
                                                               {reader_of(7000, 0, 0), reader_of(8000, 0, 0)},
                                                               {reader_of(4000, 0, 0), reader_of(4000, 0, 2)}};
    const std::vector<std::vector<std::int64_t>> no_guard_waits = {{600}, {7000, 600}, {600}, {20000}};
    // The kind that copies: 24000, 20000, 20000 (marked, peak 50) and 32000;
    // 3 writes short of 375, within 1 %, but one wait a whole window long.
    const std::vector<std::vector<reader_window>> copies = {{reader_of(3000, 0, 0), reader_of(3000, 0, 0)},
                                                            {reader_of(2000, 0, 0), reader_of(3000, 0, 0)},
                                                            {reader_of(2500, 0, 0), reader_of(2500, 0, 0)},
                                                            {reader_of(4000, 0, 0), reader_of(4000, 0, 0)}};
    const std::vector<std::vector<std::int64_t>> copy_waits = {{6000, 500}, {500, 10000}, {9}, {quarter}};
    const std::vector<std::uint64_t> peaks = {6, 9, 50, 4};
    for (long rep = 0; rep < 4; ++rep) {
        const auto r = static_cast<std::size_t>(rep);
        add_mixed(data, rep, 0, 0, no_guards[r], writer_of(125, 125, no_guard_waits[r], 8));
        window_record &copied = add_mixed(data, rep, 3, 0, copies[r], writer_of(125, 124, copy_waits[r], peaks[r]));
        if (rep == 2) {
            mark(copied);
        }
        // At 64 bytes no writes, yet a writer's figures in the window that must not show.
        add_mixed(data, rep, 0, 1, {reader_of(10000, 0, 0), reader_of(10000, 0, 0)}, writer_of(9, 1, {9}, 9, 9));
        add_mixed(data, rep, 2, 1, {reader_of(4000, 2, 0), reader_of(4000, 6, 0)}, writer_of(9, 1, {9}, 9, 9));
        add_mixed(data, rep, 3, 1, {reader_of(3000, 0, 0), reader_of(3000, 0, 0)}, writer_of(9, 1, {9}, 9, 9));
    }
    // A window of one word at 64 bytes, as a sweep should never give: it does not count.
    add_mixed(data, 0, 1, 1, {reader_of(7, 0, 1), reader_of(7, 0, 1)}, {});
    return data;
}

std::string show(const mix_row &r)
{
    return std::string(status_text(r.status)) + ": rate " + show(r.rate) + " [" + show(r.least) + ".." +
           show(r.greatest) + "] vs none " + show(r.vs_none) + " writes " + show(r.done) + " of " + show(r.planned) +
           " short " + show(r.shortfall) + (r.starves ? " starves" : "") + " wait " + show(r.wait_median_ns) + " / " +
           show(r.wait_p99_ns) + " / " + show(r.wait_longest_ns) + " of " + std::to_string(r.wait_writes) +
           " retries " + show(r.retries_per_read) + " peak " + show(r.peak_waiting) + " cpu " + show(r.writer_cpu) +
           " torn " + std::to_string(r.torn) + " marked " + std::to_string(r.marked);
}

const mix_row &mix_row_at(const analysis &result, const sweep_data &data, std::size_t kind, std::size_t point)
{
    const mix_row &r = result.mixed.at(point * data.kinds.size() + kind);
    EXPECT_EQ(kind, r.kind);
    EXPECT_EQ(point, r.point);
    return r;
}

TEST(AnalysisMixedTest, BesideAWriterIsTheMedianOfEachFigureOverTheUnmarkedWindows)
{
    const sweep_data data = mix_sweep();
    const analysis result = analysed(data);
    ASSERT_EQ(8U, result.mixed.size());
    // Unmarked rates 12000, 10000 and 18000, over no guard's median of 40000;
    // 80 retries in 10000 reads; torn 1 + 2 and the marked window's 4.
    EXPECT_EQ("ran: rate 12000 [10000..18000] vs none 0.3 writes 120 of 125 short 0.032 starves wait 800 / 40000 / "
              "40000 of 10 retries 0.008 peak - cpu 0.15 torn 7 marked 1",
              show(mix_row_at(result, data, 2, 0)));
}

// A workload has no grid of holds: its points' rows alone, as beside one.
TEST(AnalysisMixedTest, AWorkloadWithNoGridGivesItsPointsRowsAlone)
{
    sweep_data data = mix_sweep();
    const analysis with_grid = analysed(data);
    data.holds.clear();
    data.reader_counts.clear();
    const analysis alone = analysed(data);
    EXPECT_TRUE(alone.rows.empty());
    EXPECT_EQ(with_grid.marked_windows, alone.marked_windows);
    ASSERT_EQ(with_grid.mixed.size(), alone.mixed.size());
    for (std::size_t i = 0; i < alone.mixed.size(); ++i) {
        EXPECT_EQ(show(with_grid.mixed[i]), show(alone.mixed[i])) << "row " << i;
    }
}

TEST(AnalysisMixedTest, GivesRetriesOnlyForAKindThatRetriesAndPeaksOnlyForOneThatCopiesBesideAWriter)
{
    const sweep_data data = mix_sweep();
    const analysis result = analysed(data);
    struct expected_row {
        std::size_t kind;
        std::size_t point;
        const char *row;
    };
    for (const expected_row &e : {
             // Torn reads count under no guard as under any kind.
             expected_row{
                 0, 0,
                 "ran: rate 40000 [32000..60000] vs none 1 writes 125 of 125 short 0 wait 600 / 20000 / 20000 of 5 "
                 "retries - peak - cpu 0 torn 5 marked 0"},
             // 24000, 20000, 32000: the marked window's rate and peak of 50 left out.
             expected_row{
                 3, 0,
                 "ran: rate 24000 [20000..32000] vs none 0.6 writes 124 of 125 short 0.008 starves wait 6000 / "
                 "2.5e+08 / 2.5e+08 of 5 retries - peak 9 cpu 0 torn 0 marked 1"},
             // No writes: no writer's figures, nor peak, whatever the windows hold.
             expected_row{
                 0, 1,
                 "ran: rate 80000 [80000..80000] vs none 1 writes - of - short - wait - / - / - of 0 retries - "
                 "peak - cpu - "
                 "torn 0 marked 0"},
             expected_row{
                 2, 1,
                 "ran: rate 32000 [32000..32000] vs none 0.4 writes - of - short - wait - / - / - of 0 retries "
                 "0.001 peak - cpu - torn 0 marked 0"},
             expected_row{
                 3, 1,
                 "ran: rate 24000 [24000..24000] vs none 0.3 writes - of - short - wait - / - / - of 0 retries - "
                 "peak - cpu - torn 0 marked 0"},
         }) {
        EXPECT_EQ(e.row, show(mix_row_at(result, data, e.kind, e.point)))
            << data.kinds[e.kind].name << " at " << e.point;
    }
}

TEST(AnalysisMixedTest, GivesNoFiguresWhereARecordDoesNotFitOrNoProcessorIsLeftForTheWriter)
{
    // A row that ran is checked for its status alone: its figures are checked above.
    const std::string no_figures =
        "rate - [-..-] vs none - writes - of - short - wait - / - / - of 0 retries - peak - cpu - torn 0 marked 0";
    const std::string no_writer = "no processor for the writer: " + no_figures;
    const std::string no_writers = "no processor for each writer: " + no_figures;
    const std::string does_not_fit = "does not fit: " + no_figures;
    // One word beside the writer ran, but has no windows: all four missing.
    const std::string missing = "ran: rate - [-..-] vs none - writes - of - short - wait - / - / - of 0 retries - "
                                "peak - cpu - torn 0 marked 4";
    struct expected_row {
        long processors;
        long writers;
        std::vector<std::string> rows; // by point, then kind
    };
    for (const expected_row &e : {
             expected_row{3, 1, {"ran", missing, "ran", "ran", "ran", does_not_fit, "ran", "ran"}},
             expected_row{2, 1, {no_writer, no_writer, no_writer, no_writer, "ran", does_not_fit, "ran", "ran"}},
             expected_row{4, 2, {"ran", missing, "ran", "ran", "ran", does_not_fit, "ran", "ran"}},
             expected_row{3, 2, {no_writers, no_writers, no_writers, no_writers, "ran", does_not_fit, "ran", "ran"}},
         }) {
        sweep_data data = mix_sweep();
        data.processors = e.processors;
        data.writers = e.writers;
        const analysis result = analysed(data);
        ASSERT_EQ(e.rows.size(), result.mixed.size());
        for (std::size_t at = 0; at < e.rows.size(); ++at) {
            const mix_row &r = mix_row_at(result, data, at % 4, at / 4);
            const std::string said = e.rows[at] == "ran" ? status_text(r.status) : show(r);
            EXPECT_EQ(e.rows[at], said) << data.kinds[r.kind].name << " at " << r.point << " on " << e.processors
                                        << " with " << e.writers << " writers";
        }
    }
}

// What a sweep may give at the edges ---------------------------------------------

TEST(AnalysisDegenerateTest, AMachineOfOneReaderCannotJudge)
{
    sweep_data data = sweep_of({no_guard, mutex, reader_first, one_word, seqlock}, {0, 100}, {1}, 2);
    for (long rep = 0; rep < 2; ++rep) {
        for (std::size_t kind = 0; kind < 5; ++kind) {
            add_rate(data, {rep, kind, 0, 0}, 4e7 * static_cast<double>(kind + 1));
            add_rate(data, {rep, kind, 1, 0}, 4e6 * static_cast<double>(kind + 1));
        }
    }
    data.bare = {8e7, 4e7};
    const analysis result = analysed(data);
    EXPECT_FALSE(result.can_judge);
    EXPECT_EQ("-..- of 0", show(result.ceiling));
    EXPECT_EQ("rate 8e+06 [8e+06..8e+06] efficiency 1 vs none 2 most 8e+06 fewest 8e+06 marked 0",
              show(row_at(result, data, 1, 1, 0)));
    // With one reader the most readers are that one.
    EXPECT_EQ("100: 225 / 225 outside", show(result.holds[1]));
    EXPECT_EQ("4..4 of 2", show(result.one_word_one_reader));
    EXPECT_EQ("4..4 of 2", show(result.one_word_most_readers));
    EXPECT_EQ("1.5..1.5 of 2", show(result.reader_first_over_mutex));
    EXPECT_EQ("0.5..1 of 2", show(result.no_guard_over_bare));
}

TEST(AnalysisDegenerateTest, WindowsWithNoReadsGiveRatesOfNoneAndRatiosUnknown)
{
    sweep_data data = sweep_of({no_guard, mutex, reader_first, one_word, seqlock}, {0, 1000}, {1, 2}, 2);
    for (long rep = 0; rep < 2; ++rep) {
        for (std::size_t kind = 0; kind < 5; ++kind) {
            for (std::size_t hold = 0; hold < 2; ++hold) {
                add_window(data, {rep, kind, hold, 0}, {0});
                add_window(data, {rep, kind, hold, 1}, {0, 0});
            }
        }
    }
    data.bare = {0, 0};
    const analysis result = analysed(data);
    EXPECT_EQ(0, result.marked_windows);
    for (const kind_row &r : result.rows) {
        EXPECT_EQ("rate 0 [0..0] efficiency - vs none - most 0 fewest 0 marked 0", show(r));
    }
    EXPECT_EQ("0: - / - unknown", show(result.holds[0]));
    EXPECT_EQ("1000: - / - unknown", show(result.holds[1]));
    // No reader-first, no mutex read anything: no ceiling.
    EXPECT_EQ("-..- of 0", show(result.ceiling));
    EXPECT_EQ("-..- of 0", show(result.reader_first_over_mutex));
    EXPECT_EQ("-..- of 0", show(result.one_word_one_reader));
    EXPECT_EQ("-..- of 0", show(result.one_word_most_readers));
    EXPECT_EQ("-..- of 0", show(result.seqlock_one_reader));
    EXPECT_EQ("-..- of 0", show(result.seqlock_most_readers));
    EXPECT_EQ("-..- of 0", show(result.no_guard_over_bare));
}

TEST(AnalysisDegenerateTest, MarkedOneReaderWindowsLeaveTheCeilingAndTheRatios)
{
    sweep_data data = sweep_of({mutex, reader_first}, {0, 100, 1000}, {1, 4}, 2);
    for (long rep = 0; rep < 2; ++rep) {
        for (std::size_t hold = 0; hold < 3; ++hold) {
            add_rate(data, {rep, 1, hold, 1}, 1.6e7);
            add_rate(data, {rep, 0, hold, 1}, 4e6);
            mark(add_rate(data, {rep, 1, hold, 0}, 8e6));
        }
    }
    const analysis result = analysed(data);
    EXPECT_EQ("1.6e+07..1.6e+07 of 2", show(result.ceiling));
    EXPECT_EQ("4..4 of 2", show(result.reader_first_over_mutex));
    EXPECT_EQ("efficiency -", "efficiency " + show(row_at(result, data, 1, 2, 1).efficiency));
}

TEST(AnalysisDegenerateTest, AnEmptySweepGivesNothing)
{
    for (const sweep_data &data : {sweep_data{}, sweep_of({}, {0}, {1}, 1), sweep_of({mutex}, {}, {1}, 1),
                                   sweep_of({mutex}, {0}, {}, 1), sweep_of({mutex}, {0}, {1, 2}, 0)}) {
        const analysis result = analysed(data);
        EXPECT_EQ(data.kinds.size() * data.holds.size() * data.reader_counts.size(), result.rows.size());
        EXPECT_EQ(0, result.marked_windows);
        EXPECT_EQ("-..- of 0", show(result.ceiling));
        EXPECT_EQ("-..- of 0", show(result.no_guard_over_bare));
    }
}

TEST(AnalysisDegenerateTest, ANegativeRepetitionCountGivesNothing)
{
    sweep_data data = sweep_of({mutex, reader_first}, {0}, {1, 2}, -1);
    add_rate(data, {0, 1, 0, 1}, 1.6e7);
    const analysis result = analysed(data);
    EXPECT_EQ("-..- of 0", show(result.ceiling));
}

TEST(AnalysisDegenerateTest, AWindowOfNoLengthGivesNoRates)
{
    sweep_data data = sweep_of({no_guard, mutex}, {0}, {1, 2}, 1);
    add_window(data, {0, 0, 0, 0}, {5});
    add_window(data, {0, 1, 0, 1}, {5, 6});
    data.window_ns = 0;
    const analysis result = analysed(data);
    for (const kind_row &r : result.rows) {
        EXPECT_FALSE(r.rate.known) << show(r);
    }
    EXPECT_EQ("-..- of 0", show(result.ceiling));
}

} // namespace
