// Runs racetally as a process: the table it prints, checked against what holds
// whatever the scheduler does, and how it treats its command line. Torn sums
// may or may not appear on a given machine, so no test asks for them; the
// preloaded fault library counts the lock calls of each race and, on demand,
// shows the reader with the holds a pair that is not whole.

#include "tests/progress_runs.hpp"
#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr long reads = 20000;

// One column of the table: the count of each sum, the exchanges that
// overlapped the reads and all that were made, and the pair that was left.
struct column_type {
    std::map<int, long> sums;
    long during = -1;
    long swaps = -1;
    std::string pair;
};

struct table_type {
    column_type holds;
    column_type without;
    std::vector<int> rows; // the sums, in the order of their rows
};

table_type parse(const std::string &out)
{
    table_type table;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string label;
        row >> label;
        if (label == "during") {
            row >> table.holds.during >> table.without.during;
        } else if (label == "swaps") {
            row >> table.holds.swaps >> table.without.swaps;
        } else if (label == "pair") {
            row >> table.holds.pair >> table.without.pair;
        } else if (!label.empty() && label != "other") {
            const int sum = std::stoi(label);
            table.rows.push_back(sum);
            row >> table.holds.sums[sum] >> table.without.sums[sum];
        } else {
            break;
        }
    }
    return table;
}

long total(const column_type &column)
{
    long sum = 0;
    for (const auto &[value, count] : column.sums) {
        sum += count;
    }
    return sum;
}

constexpr std::string_view erase = "\r\033[K";

// The erase, then the line drawn after it: appended into one buffer sized
// for both, which gcc 12's link-time view of a string built from a short
// one and grown does not take for an overflow.
std::string after_erase(std::string_view line)
{
    std::string text;
    text.reserve(erase.size() + line.size());
    text.append(erase).append(line);
    return text;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// What holds of every table: each read counted once in each column, only the
// sums that loads and stores of 12 and 90 can give without the holds, the
// pair left whole as the number of exchanges says, and the lines that say
// what the counts mean true of this run.
void check_table(const std::string &out, long made = reads)
{
    const table_type table = parse(out);
    EXPECT_EQ(0U, out.find(std::to_string(made) + (made == 1 ? " read" : " reads") +
                           " of the pair in each race, beside a thread that exchanged it\n"))
        << out;
    EXPECT_EQ(made, total(table.holds)) << out;
    EXPECT_EQ(made, total(table.without)) << out;
    // One row a sum, the three that a pair of 12 and 90 can give first.
    ASSERT_GE(table.rows.size(), 3U) << out;
    EXPECT_EQ((std::vector<int>{24, 102, 180}), std::vector<int>(table.rows.begin(), table.rows.begin() + 3)) << out;
    EXPECT_EQ(table.rows.size(), table.without.sums.size()) << "a sum with two rows\n" << out;
    // How many reads are torn is the scheduler's: a writer preempted between
    // its two stores leaves every read of a run at 24 or 180, a true table.
    for (const auto &[sum, count] : table.without.sums) {
        EXPECT_TRUE(count == 0 || sum == 24 || sum == 102 || sum == 180)
            << "without the holds, sum " << sum << " seen " << count << " times\n"
            << out;
    }
    for (const column_type *column : {&table.holds, &table.without}) {
        EXPECT_EQ(column->swaps % 2 == 1 ? "90,12" : "12,90", column->pair) << out;
        EXPECT_GE(column->swaps, 1) << out;
        EXPECT_GE(column->during, 0) << out;
        EXPECT_LE(column->during, column->swaps) << out;
    }
    // A torn read needs an exchange that overlapped it.
    const long torn = made - (table.without.sums.contains(102) ? table.without.sums.at(102) : 0);
    if (torn > 0) {
        EXPECT_GT(table.without.during, 0) << out;
    }
    EXPECT_EQ(torn == 0 && table.without.during > 0,
              contains(out, "No torn sum without the holds this time: the scheduler's luck, not safety.\n"))
        << out;
    EXPECT_EQ(table.holds.during == 0, contains(out, "No exchange overlapped the reads with the holds:")) << out;
    EXPECT_EQ(table.without.during == 0, contains(out, "No exchange overlapped the reads without them:")) << out;
}

struct holds_type {
    long rdlock = -1;
    long wrlock = -1;
    long unlock = -1;
};

// The lock calls of the lock initialised n-th, as the fault library counted them.
holds_type holds_of(const std::string &err, int n)
{
    const std::regex line("pthreadfaults: lock " + std::to_string(n) +
                          ": (\\d+) rdlock, (\\d+) wrlock, (\\d+) unlock, \\d+ asks\n");
    std::smatch match;
    holds_type holds;
    if (std::regex_search(err, match, line)) {
        holds = {std::stol(match[1]), std::stol(match[2]), std::stol(match[3])};
    }
    return holds;
}

std::vector<std::string> preload(std::vector<std::string> settings)
{
    settings.push_back("LD_PRELOAD=" + std::string(APPLE_FAULTS));
    return settings;
}

// A folder of the test's own in the temporary folder, removed with all it
// holds when the test ends: nothing is left behind, and runs side by side,
// of this build or another's, never meet in it.
class scratch_type {
public:
    scratch_type()
    {
        std::string pattern = testing::TempDir() + "racetally_test.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern + "/";
        }
        EXPECT_NE("", path_) << "cannot make a folder in " << testing::TempDir();
    }
    scratch_type(const scratch_type &) = delete;
    scratch_type &operator=(const scratch_type &) = delete;
    scratch_type(scratch_type &&) = delete;
    scratch_type &operator=(scratch_type &&) = delete;
    ~scratch_type()
    {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
            EXPECT_FALSE(error) << path_ << ": " << error.message();
        }
    }
    // Ends in '/', or "" if the folder could not be made.
    [[nodiscard]] const std::string &path() const { return path_; }

private:
    std::string path_;
};

TEST(RacetallyTest, CountsEveryReadAndOnlyWholePairsWithTheHolds)
{
    const result_type result = run_program(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    check_table(result.out);
    EXPECT_EQ(reads, parse(result.out).holds.sums.at(102)) << result.out;
}

// The race with the holds takes one read hold a read and one write hold an
// exchange, all on its own lock; the race without them takes none at all.
TEST(RacetallyTest, OnlyTheRaceWithTheHoldsTakesThem)
{
    const result_type result =
        run_program(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .env = preload({"APPLE_COUNT_HOLDS=1"})});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    check_table(result.out);
    const table_type table = parse(result.out);
    const holds_type with = holds_of(result.err, 1);
    EXPECT_EQ(reads, with.rdlock) << result.err;
    // Every exchange is one write hold, and the first comes before the reads.
    EXPECT_EQ(with.wrlock, table.holds.swaps) << result.err << result.out;
    EXPECT_GT(with.wrlock, table.holds.during) << result.err << result.out;
    EXPECT_EQ(with.rdlock + with.wrlock, with.unlock) << result.err;
    const holds_type without = holds_of(result.err, 2);
    EXPECT_EQ(0, without.rdlock) << result.err;
    EXPECT_EQ(0, without.wrlock) << result.err;
    EXPECT_EQ(0, without.unlock) << result.err;
}

// Every read hold shows the reader 1000 and 2000: the column with the holds
// must count 3000 for every read, say that the holds failed, and exit 1,
// while the column without them is untouched.
TEST(RacetallyTest, HoldsThatFailAreReportedWithStatusOne)
{
    const result_type result =
        run_program(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .env = preload({"APPLE_TEAR_READS=1"})});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
    check_table(result.out);
    const table_type table = parse(result.out);
    EXPECT_EQ(reads, table.holds.sums.at(3000)) << result.out;
    EXPECT_TRUE(contains(result.out, "With the holds, 20000 reads did not give 102: the holds failed.\n"))
        << result.out;
}

// On one core the writer is often preempted between its two stores, or not
// running at all while the reads are made: every line must still be true.
TEST(RacetallyTest, OnOneCoreEveryLineIsTrue)
{
    cpu_set_t all;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE}; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    for (const long count : {1L, 1000L, 1000L, 1000L, 1000L, 1000L, 100000L}) {
        const result_type result = run_program(RACETALLY_PROGRAM, {.args = {std::to_string(count)}});
        EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
        check_table(result.out, count);
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
}

TEST(RacetallyTest, TerminalShowsHowFarEachRaceHasComeThenErasesIt)
{
    const result_type result = run_program(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .terminal_err = true});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    check_table(result.out);
    EXPECT_EQ(0U, result.err.find(after_erase("racetally: with the holds: 0 of 20000 reads"))) << result.err;
    EXPECT_TRUE(contains(result.err, after_erase("racetally: without them: 0 of 20000 reads"))) << result.err;
    EXPECT_EQ(result.err.size() - erase.size(), result.err.rfind(erase)) << "the last progress line stays";
    EXPECT_FALSE(contains(result.err, "\n")) << result.err;
}

// Whatever stands before the line at the end of stderr: nothing, or lines
// drawn and the erasing of the last of them, with nothing drawn after it.
void check_erased_before(const std::string &err, std::size_t at)
{
    const std::string before = err.substr(0, at);
    if (!before.empty()) {
        ASSERT_GE(before.size(), erase.size()) << err;
        EXPECT_EQ(erase, before.substr(before.size() - erase.size())) << "drawn after the erase: " << err;
    }
}

// A failure while the progress line stands: the line is erased first, and
// the error line stands alone on the terminal, with nothing drawn after the
// erase. Whether main had drawn a line by then is the scheduler's, and
// judged by racetally_timing.
TEST(RacetallyTest, ErrorLineComesAfterTheProgressLineIsErased)
{
    const result_type result = fail_mid_progress(soon_after_start);
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT) << "status " << result.status;
    // The terminal writes a new line as a carriage return and a line feed.
    const std::string line = "racetally: pthread_rwlock_rdlock: Resource deadlock avoided\r\n";
    const std::size_t error = result.err.find(line);
    ASSERT_NE(std::string::npos, error) << result.err;
    EXPECT_EQ(result.err.size(), error + line.size()) << "written after the error line: " << result.err;
    check_erased_before(result.err, error);
}

// Started through a link named rt, every message of the run says rt, the
// command line's and the run's alike.
TEST(RacetallyTest, EveryMessageCarriesTheNameItWasStartedUnder)
{
    const scratch_type scratch;
    ASSERT_NE("", scratch.path());
    const std::string link = scratch.path() + "rt";
    ASSERT_EQ(0, symlink(RACETALLY_PROGRAM, link.c_str()));
    const result_type usage = run_program(link.c_str(), {.args = {"x"}});
    EXPECT_EQ(0U, usage.err.find("rt: invalid number of reads: 'x'\nTry 'rt --help' for more information.\n"))
        << usage.err;
    const result_type failure =
        run_program(link.c_str(), {.args = {"1000"}, .env = preload({"APPLE_FAULT=pthread_rwlock_rdlock:10"})});
    EXPECT_EQ(0U, failure.err.find("rt: pthread_rwlock_rdlock: ")) << failure.err;
}

// With no operand, the default number of reads, as the heading says.
TEST(RacetallyTest, DefaultReadsAreTheHeadingsCount)
{
    const result_type result = run_program(RACETALLY_PROGRAM, {});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    check_table(result.out, 100000);
}

// With an empty name, the messages take the executed file's, read whole
// even from a path longer than a short buffer would keep.
TEST(RacetallyTest, EmptyNameFallsBackToTheFilesWholeName)
{
    const scratch_type scratch;
    ASSERT_NE("", scratch.path());
    std::string directory = scratch.path();
    while (directory.size() < 300) {
        directory += std::string(60, 'd') + "/";
        ASSERT_EQ(0, mkdir(directory.c_str(), 0700)) << directory;
    }
    const std::string copy = directory + "racetally";
    std::filesystem::copy_file(RACETALLY_PROGRAM, copy);
    const result_type result = run_program(copy.c_str(), {.args = {"x"}, .name = ""});
    EXPECT_EQ(0U, result.err.find("racetally: invalid number of reads: 'x'\n")) << result.err;
    EXPECT_TRUE(exited_with(result, 2)) << "status " << result.status;
}

// On a terminal, the count of reads made moves on from tick to tick.
TEST(RacetallyTest, ProgressCountAdvances)
{
    // 20000 reads of at least 50 us each: a second or more, some four ticks.
    const result_type result = run_program(RACETALLY_PROGRAM, {.args = {"20000"},
                                                               .env = preload({"APPLE_SLOW_READS=50"}),
                                                               .terminal_err = true,
                                                               .deadline = std::chrono::seconds(40)});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    const std::regex tick("racetally: with the holds: (\\d+) of 20000 reads");
    std::vector<long> counts;
    for (auto match = std::sregex_iterator(result.err.begin(), result.err.end(), tick); match != std::sregex_iterator();
         ++match) {
        counts.push_back(std::stol((*match)[1]));
    }
    ASSERT_GE(counts.size(), 3U) << result.err;
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << result.err;
    EXPECT_LT(counts.front(), counts.back()) << result.err;
}

// On a narrow terminal the progress line is cut to one column less than the
// width, so that it never wraps to a second line.
TEST(RacetallyTest, ProgressLineFitsTheTerminal)
{
    const result_type result =
        run_program(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .terminal_err = true, .columns = 30});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    std::size_t lines = 0;
    for (std::size_t at = result.err.find(erase); at != std::string::npos;) {
        const std::size_t next = result.err.find(erase, at + erase.size());
        const std::size_t length = (next == std::string::npos ? result.err.size() : next) - at - erase.size();
        EXPECT_LE(length, 29U) << result.err;
        lines += length > 0 ? 1 : 0;
        at = next;
    }
    EXPECT_GE(lines, 2U) << result.err;
    EXPECT_EQ(0U, result.err.find(after_erase("racetally: with the holds: 0 "))) << result.err;
}

// On a terminal the reader is joined with a timed join between ticks: the
// preloaded library must count it, and see every thread joined.
TEST(RacetallyTest, TimedJoinOnATerminalJoinsEveryThread)
{
    const result_type result =
        run_program(RACETALLY_PROGRAM,
                    {.args = {std::to_string(reads)}, .env = preload({"APPLE_SLOW_READS=20"}), .terminal_err = true});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    EXPECT_FALSE(contains(result.err, "pthreadfaults:")) << result.err;
}

// A user's signal in the middle of a run: the progress line is erased, and
// the process still dies by that signal, so its status stays 128 + n. The
// pause after the erase gives main the time to draw again, which it must
// not.
TEST(RacetallyTest, SignalErasesTheProgressLineAndStillKills)
{
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        const result_type result = signal_mid_progress(signal, soon_after_start);
        EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == signal)
            << signal << ": status " << result.status;
        check_erased_before(result.err, result.err.size());
    }
}

// A user's signal while main draws its first line, which main must block:
// another thread's handler waits for the line to be whole, then erases it,
// and the process dies by that signal. A handler that erased at once would
// erase before the line, and one that ran on main would wait for main's own
// line for good.
TEST(RacetallyTest, SignalWhileTheLineIsDrawnWaitsForItThenErases)
{
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        const result_type result = run_program(
            RACETALLY_PROGRAM,
            {.args = {"20000"},
             .env = preload({"APPLE_SLOW_READS=50", "APPLE_SIGNAL_WHILE_DRAWING=" + std::to_string(signal)}),
             .terminal_err = true});
        EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == signal)
            << signal << ": status " << result.status;
        EXPECT_EQ(0U, result.err.find(after_erase("racetally: with the holds: 0 of 20000 reads")))
            << signal << ": " << result.err;
        check_erased_before(result.err, result.err.size());
    }
}

// Standard output failing once both races are done: the last line drawn
// was erased as its race ended, so the error line follows that erase with
// no second one, where nothing was left to erase.
TEST(RacetallyTest, ErrorLineAfterTheRacesErasesNothingMore)
{
    const result_type result = run_program(
        RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .output = output_type::dev_full, .terminal_err = true});
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
    const std::string ending =
        " of 20000 reads" + after_erase("racetally: standard output: No space left on device\r\n");
    ASSERT_GE(result.err.size(), ending.size()) << result.err;
    EXPECT_EQ(ending, result.err.substr(result.err.size() - ending.size()));
}

// The second exchange with the holds is pinned across the reads: the fault
// library lets the first read wait until it has begun, and holds it back
// until the reader has been joined. It is then the one exchange that
// overlapped the reads, on any schedule, and the writer made two in all.
TEST(RacetallyTest, DuringCountsTheExchangesThatOverlappedTheReads)
{
    const result_type result =
        run_program(RACETALLY_PROGRAM, {.args = {"1000"}, .env = preload({"APPLE_PIN_SECOND_EXCHANGE=1"})});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status << result.err;
    check_table(result.out, 1000);
    const table_type table = parse(result.out);
    EXPECT_EQ(1, table.holds.during) << result.out;
    EXPECT_EQ(2, table.holds.swaps) << result.out;
    EXPECT_EQ("12,90", table.holds.pair) << result.out;
    EXPECT_EQ(1000, table.holds.sums.at(102)) << result.out;
}

} // namespace
