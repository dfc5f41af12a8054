// Runs writerwait as a process. What it measures depends on the machine, so
// the rows are checked against what holds on any: the lock calls that the
// fault library counted, the bound of every ask, and the table's own form.

#include "locks.hpp"
#include "runprogram.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double boundus = 200'000; // the most an ask waits
constexpr long maxasks = 800;       // one a millisecond for 800 ms

struct Row {
    std::string name;
    long asked = -1;
    long granted = -1;
    long starved = -1;
    double median = -1;
    double longest = -1;
    double reads = -1; // a second, over the kind's one second
    std::string retries;
};

// The table's rows, in the order printed: every line after the heading up to
// the blank line.
std::vector<Row> rowsof(const std::string &out)
{
    std::vector<Row> rows;
    std::istringstream lines(out);
    bool table = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("lock ", 0) == 0) {
            table = true;
            continue;
        }
        if (!table) {
            continue;
        }
        if (line.empty()) {
            break;
        }
        Row row;
        row.name = line.substr(0, line.find_last_not_of(' ', 17) + 1);
        std::istringstream fields(line.substr(18));
        fields >> row.asked >> row.granted >> row.starved >> row.median >> row.longest >> row.reads >> row.retries;
        rows.push_back(row);
    }
    return rows;
}

struct Counted {
    long rdlock = -1;
    long wrlock = -1;
    long asks = -1;
};

// The locks that the fault library counted and that a writer asked for, in
// the order first used: one for each pthread kind, in the table's order.
std::vector<Counted> askedlocks(const std::string &err)
{
    std::vector<Counted> counted;
    const std::regex line("pthreadfaults: lock \\d+: (\\d+) rdlock, (\\d+) wrlock, \\d+ unlock, (\\d+) asks\n");
    for (auto match = std::sregex_iterator(err.begin(), err.end(), line); match != std::sregex_iterator(); ++match) {
        const Counted lock{std::stol((*match)[1]), std::stol((*match)[2]), std::stol((*match)[3])};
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

// What must hold of every row, whatever the machine did.
void checkrows(const std::vector<Row> &rows, const std::string &out)
{
    const auto kinds = lockkinds();
    ASSERT_EQ(kinds.size(), rows.size()) << out;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Row &row = rows[i];
        const lockkind kind = kinds[i];
        EXPECT_EQ(kindname(kind), row.name) << out;
        EXPECT_GE(row.asked, 1) << row.name;
        EXPECT_LE(row.asked, maxasks) << row.name;
        EXPECT_LE(row.granted, row.asked) << row.name;
        EXPECT_EQ(row.asked - row.granted, row.starved) << row.name;
        EXPECT_GE(row.median, 0) << row.name;
        EXPECT_GE(row.longest, row.median) << row.name;
        // A starved ask waited its whole bound, and no ask much longer. The
        // fair kind's bound is the queue ahead of it, not a time.
        if (row.starved > 0) {
            EXPECT_GE(row.longest, boundus) << row.name;
        }
        if (kind != lockkind::fair) {
            EXPECT_LT(row.longest, 2 * boundus) << row.name;
        }
        EXPECT_GT(row.reads, 0) << row.name;
        if (kind == lockkind::fair || kind == lockkind::seqlock || kind == lockkind::oneword) {
            EXPECT_EQ(row.asked, row.granted) << row.name << ": this kind never turns a writer away";
        }
        if (kind == lockkind::seqlock) {
            EXPECT_TRUE(std::regex_match(row.retries, std::regex("\\d+"))) << row.retries;
        } else {
            EXPECT_EQ("-", row.retries) << row.name;
        }
    }
}

TEST(WriterwaitTest, EveryKindHasARowThatHoldsTogether)
{
    const auto started = std::chrono::steady_clock::now();
    const Result result = runprogram(WRITERWAIT_PROGRAM, {.args = {"2"}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    EXPECT_EQ(0U, result.out.find("2 readers, each reading the pair with 10 us of work inside the read side;"))
        << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("lock               asked granted starved median us longest us  reads/s retries/s\n"))
        << result.out;
    checkrows(rowsof(result.out), result.out);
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
    const Result result =
        runprogram(WRITERWAIT_PROGRAM,
                   {.args = {"4"}, .env = preload({"APPLE_COUNT_HOLDS=1"}), .deadline = std::chrono::seconds(40)});
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status << result.err;
    const std::vector<Row> rows = rowsof(result.out);
    checkrows(rows, result.out);
    const std::vector<Counted> counted = askedlocks(result.err);
    const std::vector<lockkind> pthreadkinds{lockkind::mutex, lockkind::readerfirst, lockkind::sharedmutex,
                                             lockkind::sharedtimed, lockkind::writerfirst};
    ASSERT_EQ(pthreadkinds.size(), counted.size()) << result.err;
    for (std::size_t i = 0; i < pthreadkinds.size(); ++i) {
        const Row &row = rows[static_cast<std::size_t>(pthreadkinds[i])];
        EXPECT_EQ(kindname(pthreadkinds[i]), row.name);
        EXPECT_EQ(static_cast<double>(counted[i].rdlock), row.reads) << row.name;
        EXPECT_EQ(counted[i].wrlock, row.granted) << row.name;
        // shared_mutex's writer polls: many tries to an ask; so does every
        // kind's under ThreadSanitizer, which knows no clock-bounded lock.
        if (pthreadkinds[i] == lockkind::sharedmutex || APPLE_TSAN != 0) {
            EXPECT_GE(counted[i].asks, row.asked) << row.name;
        } else {
            EXPECT_EQ(counted[i].asks, row.asked) << row.name;
        }
    }
}

// Every deadline is on the monotonic clock: a wall clock 20 s ahead changes
// neither how long an ask may wait nor how long the run takes.
TEST(WriterwaitTest, StepOfTheWallClockChangesNothing)
{
    const auto started = std::chrono::steady_clock::now();
    const Result result =
        runprogram(WRITERWAIT_PROGRAM,
                   {.args = {"4"}, .env = preload({"APPLE_REALTIME_STEP=20"}), .deadline = std::chrono::seconds(40)});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status << result.err;
    checkrows(rowsof(result.out), result.out);
    EXPECT_LT(took, std::chrono::seconds(15));
}

// The greatest number that --help gives is taken, and runs: 64 readers.
TEST(WriterwaitTest, GreatestNumberOfReadersRuns)
{
    const Result result = runprogram(WRITERWAIT_PROGRAM, {.args = {"64"}, .deadline = std::chrono::seconds(40)});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    EXPECT_EQ(0U, result.out.find("64 readers, each reading the pair")) << result.out;
    checkrows(rowsof(result.out), result.out);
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
        run = new Result(runprogram(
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
    static Result *run;
};

Result *WriterwaitThreadsTest::run = nullptr;

// Each kind runs READERS readers beside one writer: that many threads of
// one routine and one of another, kind after kind.
TEST_F(WriterwaitThreadsTest, EachKindRunsTheReadersAskedForAndOneWriter)
{
    EXPECT_TRUE(exitedwith(*run, 0)) << "status " << run->status << run->err;
    EXPECT_EQ(lockkinds().size(), rowsof(run->out).size()) << run->out;
    std::string batches;
    for (std::size_t i = 0; i < lockkinds().size(); ++i) {
        batches += " " + std::to_string(readers) + "+1";
    }
    EXPECT_NE(std::string::npos, run->err.find("pthreadfaults: threads started:" + batches + "\n")) << run->err;
}

// A kind's run starts when its writer is there too: with every writer
// starting 300 ms late, no reader takes a hold before it, on any schedule.
TEST_F(WriterwaitThreadsTest, NoReadBeginsBeforeTheWriterIsReady)
{
    EXPECT_TRUE(exitedwith(*run, 0)) << "status " << run->status << run->err;
    EXPECT_NE(std::string::npos, run->err.find("pthreadfaults: " + std::to_string(lockkinds().size()) +
                                               " threads started late, 0 holds taken while one slept\n"))
        << run->err;
}

} // namespace
