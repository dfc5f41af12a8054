// Runs writerwait as a process. What it measures depends on the machine, so
// the rows are checked against what holds on any: the lock calls that the
// fault library counted, the bound of every ask, and the table's own form.

#include "locks/locks.hpp"
#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double bound_us = 200'000; // the most an ask waits
constexpr long max_asks = 800;       // one a millisecond for 800 ms

struct row_type {
    std::string name;
    long asked = -1;
    long in_time = -1;
    long late = -1;
    std::string starved; // a count, or "-" where nothing bounds an ask
    double median = -1;
    double longest = -1;
    double reads = -1;      // a second, over the kind's one second
    std::string bound;      // from the second table
    double writer_cpu = -1; // ms
    std::string retries;
};

// The tables' rows, in the order printed: every line after the first
// table's two heading lines up to the blank line, then the second table's,
// matched to the first by name.
std::vector<row_type> rows_of(const std::string &out)
{
    std::vector<row_type> rows;
    std::istringstream lines(out);
    int table = 0;
    bool units = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("lock ", 0) == 0) {
            ++table;
            units = table == 1;
            continue;
        }
        if (table == 0) {
            continue;
        }
        if (units) {
            units = false;
            continue;
        }
        if (line.empty()) {
            if (table == 2) {
                break;
            }
            continue;
        }
        // A kind this build left out has a line, but no row of figures.
        if (table == 1 && line.find(" not built (") != std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, line.find_last_not_of(' ', 17) + 1);
        std::istringstream fields(line.substr(18));
        if (table == 1) {
            row_type row;
            row.name = name;
            fields >> row.asked >> row.in_time >> row.late >> row.starved >> row.median >> row.longest >> row.reads;
            rows.push_back(row);
            continue;
        }
        for (row_type &row : rows) {
            if (row.name == name) {
                const std::string rest = line.substr(19);
                row.bound = rest.substr(0, rest.find_last_not_of(' ', 15) + 1);
                std::istringstream figures(rest.substr(16));
                std::string ms;
                std::string lost;
                figures >> row.writer_cpu >> ms >> lost;
                if (lost != "-") {
                    std::string percent;
                    figures >> percent;
                }
                figures >> row.retries;
            }
        }
    }
    return rows;
}

// The whole kinds' names and bounds, in the table's order.
template <class tuple_type> struct kinds_of;
template <class... kinds_type> struct kinds_of<std::tuple<kinds_type...>> {
    static std::vector<std::string> names() { return {kinds_type::traits.name...}; }
    static std::vector<ask_bound> bounds() { return {kinds_type::traits.bound...}; }
    static std::vector<bool> spins_only() { return {kinds_type::traits.spins_only...}; }
};

struct counted_type {
    long rdlock = -1;
    long wrlock = -1;
    long asks = -1;
};

// The locks that the fault library counted and that a writer asked for, in
// the order first used: one for each pthread kind, in the table's order.
std::vector<counted_type> asked_locks(const std::string &err)
{
    std::vector<counted_type> counted;
    const std::regex line("pthreadfaults: lock \\d+: (\\d+) rdlock, (\\d+) wrlock, \\d+ unlock, (\\d+) asks\n");
    for (auto match = std::sregex_iterator(err.begin(), err.end(), line); match != std::sregex_iterator(); ++match) {
        const counted_type lock{std::stol((*match)[1]), std::stol((*match)[2]), std::stol((*match)[3])};
        if (lock.asks > 0) {
            counted.push_back(lock);
        }
    }
    return counted;
}

std::vector<std::string> preload(std::vector<std::string> settings)
{
    settings.push_back("LD_PRELOAD=" + std::string(APPLE_FAULTS));
    return settings;
}

// What must hold of every row, whatever the machine did and however little
// processor time it had.
void check_rows(const std::vector<row_type> &rows, const std::string &out)
{
    const std::vector<std::string> names = kinds_of<whole_kinds>::names();
    const std::vector<ask_bound> bounds = kinds_of<whole_kinds>::bounds();
    ASSERT_EQ(names.size(), rows.size()) << out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const row_type &row = rows[i];
        EXPECT_EQ(names[i], row.name) << out;
        EXPECT_EQ(bound_name(bounds[i]), row.bound) << out;
        // A writer that got no processor before the asking ended asked
        // nothing: 64 readers on two busy processors left the mutex's so.
        EXPECT_GE(row.asked, 0) << row.name;
        EXPECT_LE(row.asked, max_asks) << row.name;
        EXPECT_GE(row.in_time, 0) << row.name;
        EXPECT_GE(row.late, 0) << row.name;
        const bool bounded = bounded_ask(bounds[i]);
        // Every ask is in time, late or starved; nothing but a bound starves one.
        const long starved = bounded ? std::stol(row.starved) : 0;
        EXPECT_EQ(row.asked, row.in_time + row.late + starved) << row.name;
        if (!bounded) {
            EXPECT_EQ("-", row.starved) << row.name;
        }
        EXPECT_GE(row.median, 0) << row.name;
        EXPECT_GE(row.longest, row.median) << row.name;
        // A starved ask waited its whole bound; a late one longer.
        if (starved > 0 || row.late > 0) {
            EXPECT_GE(row.longest, bound_us) << row.name;
        }
        if (row.late == 0 && starved == 0) {
            EXPECT_LE(row.longest, bound_us) << row.name;
        }
        EXPECT_GT(row.reads, 0) << row.name;
        EXPECT_GE(row.writer_cpu, 0) << row.name;
        if (row.name == "seqlock") {
            EXPECT_TRUE(std::regex_match(row.retries, std::regex("\\d+"))) << row.retries;
        } else {
            EXPECT_EQ("-", row.retries) << row.name;
        }
    }
}

TEST(WriterwaitTest, EveryKindHasARowThatHoldsTogether)
{
    const auto started = std::chrono::steady_clock::now();
    const result_type result = run_program(WRITERWAIT_PROGRAM, {.args = {"2"}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    EXPECT_EQ(0U, result.out.find("2 readers, each reading the pair with 10 us of work inside the read side;"))
        << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("lock               asked in time late starved   median  longest  reads/s\n"))
        << result.out;
    check_rows(rows_of(result.out), result.out);
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80U) << line;
    }
    // One second a kind, and the threads' start and end.
    EXPECT_LT(took, std::chrono::seconds(15));
}

// For the kinds built on pthread locks, the reads are the read holds taken
// and the grants the write holds taken, exactly as the calls were counted.
TEST(WriterwaitTest, RowsAreTheHoldsThatWereTaken)
{
    const result_type result =
        run_program(WRITERWAIT_PROGRAM,
                    {.args = {"4"}, .env = preload({"APPLE_COUNT_HOLDS=1"}), .deadline = std::chrono::seconds(40)});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status << result.err;
    const std::vector<row_type> rows = rows_of(result.out);
    check_rows(rows, result.out);
    const std::vector<counted_type> counted = asked_locks(result.err);
    const std::vector<std::string> pthread_kinds{"mutex",        "reader-first", "shared_mutex", "shared_timed_mutex",
                                                 "writer-first", "biased"};
    ASSERT_EQ(pthread_kinds.size(), counted.size()) << result.err;
    for (std::size_t i = 0; i < pthread_kinds.size(); ++i) {
        const row_type &row = rows[i];
        EXPECT_EQ(pthread_kinds[i], row.name);
        // The biased lock's reads take the lock itself only while the bias is off.
        if (row.name == "biased") {
            EXPECT_LE(static_cast<double>(counted[i].rdlock), row.reads) << row.name;
        } else {
            EXPECT_EQ(static_cast<double>(counted[i].rdlock), row.reads) << row.name;
        }
        // One write hold and one ask more than the table's: the check, once
        // every thread has let go, that no hold was left taken. The biased
        // lock's ask that took the write side but could not wait out the
        // readers by its deadline let the write side go and gave up: a hold
        // of the lock that is no write.
        if (row.name == "biased") {
            EXPECT_LE(row.in_time + row.late + 1, counted[i].wrlock) << row.name;
            EXPECT_LE(counted[i].wrlock, row.asked + 1) << row.name;
        } else {
            EXPECT_EQ(counted[i].wrlock, row.in_time + row.late + 1) << row.name;
        }
        // shared_mutex's writer polls: many tries to an ask; so does every
        // kind's under ThreadSanitizer, which knows no clock-bounded lock.
        if (row.name == "shared_mutex" || APPLE_TSAN != 0) {
            EXPECT_GE(counted[i].asks, row.asked + 1) << row.name;
        } else {
            EXPECT_EQ(counted[i].asks, row.asked + 1) << row.name;
        }
    }
}

// Every deadline is on the monotonic clock: a wall clock 20 s ahead changes
// neither how long an ask may wait nor how long the run takes.
TEST(WriterwaitTest, StepOfTheWallClockChangesNothing)
{
    const auto started = std::chrono::steady_clock::now();
    const result_type result =
        run_program(WRITERWAIT_PROGRAM,
                    {.args = {"4"}, .env = preload({"APPLE_REALTIME_STEP=20"}), .deadline = std::chrono::seconds(40)});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status << result.err;
    check_rows(rows_of(result.out), result.out);
    EXPECT_LT(took, std::chrono::seconds(15));
}

struct ask_fault {
    const char *name;
    const char *fault; // APPLE_FAULT's setting: the call fails with EDEADLK
    const char *line;  // what writerwait then says before it aborts
};

void PrintTo(const ask_fault &fault, std::ostream *os)
{
    *os << fault.name;
}

class WriterwaitAskFaultTest : public ::testing::TestWithParam<ask_fault> {};

// An error from a timed or a try ask is neither a timeout nor a busy lock,
// nor a hold taken: the run stops at once, naming the call.
TEST_P(WriterwaitAskFaultTest, IsNeitherATimeoutNorAHold)
{
    if (APPLE_TSAN != 0) {
        GTEST_SKIP() << "built for ThreadSanitizer, every bounded ask polls with try calls the library cannot fail";
    }
    const ask_fault &fault = GetParam();
    const result_type result =
        run_program(WRITERWAIT_PROGRAM, {.args = {"1"},
                                         .env = preload({std::string("APPLE_FAULT=") + fault.fault}),
                                         .deadline = std::chrono::seconds(30)});
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT) << "status " << result.status;
    EXPECT_EQ(std::string("writerwait: ") + fault.line + ": Resource deadlock avoided\n", result.err);
}

INSTANTIATE_TEST_SUITE_P(
    Asks, WriterwaitAskFaultTest,
    ::testing::Values(ask_fault{"MutexTimedAsk", "pthread_mutex_clocklock:1", "pthread_mutex_clocklock"},
                      ask_fault{"RwlockTimedAsk", "pthread_rwlock_clockwrlock:1", "pthread_rwlock_clockwrlock"},
                      ask_fault{"IdleCheckTry", "pthread_rwlock_trywrlock:1", "pthread_rwlock_trywrlock"}),
    [](const ::testing::TestParamInfo<ask_fault> &param) { return std::string(param.param.name); });

// Under a real-time policy a waiter that only spins would keep the holder it
// waits for off a shared processor: such a kind is left out, saying why,
// and every other kind has its row.
TEST(WriterwaitTest, RealTimeLeavesOutTheKindsThatOnlySpin)
{
    const result_type allowed = run_program("/usr/bin/chrt", {.args = {"-f", "1", "/bin/true"}});
    if (!exited_with(allowed, 0)) {
        GTEST_SKIP() << "SCHED_FIFO not allowed here";
    }
    const result_type result = run_program(
        "/usr/bin/chrt", {.args = {"-f", "1", WRITERWAIT_PROGRAM, "1"}, .deadline = std::chrono::seconds(60)});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status << result.err;
    const std::vector<std::string> names = kinds_of<whole_kinds>::names();
    const std::vector<bool> spinning = kinds_of<whole_kinds>::spins_only();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::regex left_out("\\n" + names[i] + " +left out: its waits only spin");
        const std::regex row("\\n" + names[i] + " +[0-9]+ ");
        EXPECT_EQ(spinning[i], std::regex_search(result.out, left_out)) << names[i] << "\n" << result.out;
        EXPECT_EQ(!spinning[i], std::regex_search(result.out, row)) << names[i] << "\n" << result.out;
    }
}

// The greatest number that --help gives is taken, and runs: 64 readers.
TEST(WriterwaitTest, GreatestNumberOfReadersRuns)
{
    const result_type result = run_program(WRITERWAIT_PROGRAM, {.args = {"64"}, .deadline = std::chrono::seconds(40)});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    EXPECT_EQ(0U, result.out.find("64 readers, each reading the pair")) << result.out;
    check_rows(rows_of(result.out), result.out);
}

// One run of writerwait with 3 readers for the tests below, which read what
// the fault library saw of its threads: how many each kind started, and
// whether any read hold came while the writer was not yet there, the writer
// being the last thread a kind starts and made to start 300 ms late.
class WriterwaitThreadsTest : public ::testing::Test {
protected:
    static constexpr long readers = 3;
    static void SetUpTestSuite()
    {
        run = new result_type(run_program(
            WRITERWAIT_PROGRAM,
            {.args = {std::to_string(readers)},
             .env = preload({"APPLE_COUNT_THREADS=1", "APPLE_LATE_THREAD=" + std::to_string(readers + 1) + ":300"}),
             .deadline = std::chrono::seconds(40)}));
    }
    static void TearDownTestSuite()
    {
        delete run;
        run = nullptr;
    }
    static result_type *run;
};

result_type *WriterwaitThreadsTest::run = nullptr;

// Each kind runs READERS readers beside one writer: that many threads of
// one routine and one of another, kind after kind.
TEST_F(WriterwaitThreadsTest, EachKindRunsTheReadersAskedForAndOneWriter)
{
    EXPECT_TRUE(exited_with(*run, 0)) << "status " << run->status << run->err;
    EXPECT_EQ(kinds_of<whole_kinds>::names().size(), rows_of(run->out).size()) << run->out;
    std::string batches;
    for (std::size_t i = 0; i < kinds_of<whole_kinds>::names().size(); ++i) {
        batches += " " + std::to_string(readers) + "+1";
    }
    EXPECT_NE(std::string::npos, run->err.find("pthreadfaults: threads started:" + batches + "\n")) << run->err;
}

// A kind's run starts when its writer is there too: with every writer
// starting 300 ms late, no reader takes a hold before it, on any schedule.
TEST_F(WriterwaitThreadsTest, NoReadBeginsBeforeTheWriterIsReady)
{
    EXPECT_TRUE(exited_with(*run, 0)) << "status " << run->status << run->err;
    EXPECT_NE(std::string::npos,
              run->err.find("pthreadfaults: " + std::to_string(kinds_of<whole_kinds>::names().size()) +
                            " threads started late, 0 holds taken while one slept\n"))
        << run->err;
}

} // namespace
