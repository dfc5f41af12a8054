// Runs the crossover sweep briefly and checks its figures against its own
// windows, and against what no machine can beat: one reader whose every read
// works 100 us makes at most 10,000 reads a second, and so does a mutex
// however many readers share it. The conclusions themselves are tested on
// made-up windows in analysis_test; here, that the program prints and writes
// what it measured, in the order it measured it.

#include "locks/median.hpp"
#include "tests/runprogram.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Many short windows: a short window is seldom marked, and with ten of each
// case some are left unmarked for every figure the tests judge.
constexpr double windowseconds = 0.005;
constexpr int repetitions = 10;

using Key = std::tuple<std::string, long, long>; // kind, hold in ns, readers

struct JsonRow {
    std::string rate; // as written: a number or null
    std::string efficiency;
    long marked = 0;
};

struct Sweep {
    std::map<Key, std::vector<double>> rates; // the unmarked windows' reads a second
    std::map<Key, long> windows;              // every window, marked or not
    std::map<Key, JsonRow> rows;
    std::vector<Key> order; // the windows as they ran
    std::string out;
    std::string json;
};

double median(std::vector<double> values)
{
    return medianof(std::span(values));
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Sweep runsweep(const std::vector<std::string> &args)
{
    Sweep measured;
    const std::string json = testing::TempDir() + "crossover_test.json";
    std::vector<std::string> all = args;
    all.push_back("--out=" + json);
    const Result run = runprogram(CROSSOVER_PROGRAM, {.args = all, .deadline = std::chrono::seconds(120)});
    EXPECT_TRUE(exitedwith(run, 0)) << "status " << run.status << run.err;
    EXPECT_EQ("", run.err);
    measured.out = run.out;
    measured.json = slurp(json);
    const std::regex window(R"re(\{"repetition": \d+, "kind": "([^"]+)", "hold_ns": (\d+), "readers": (\d+), )re"
                            R"re("steal_ns": -?\d+, "marks": \[([^\]]*)\], "reads": \[([0-9, ]+)\])re");
    const std::regex row(R"re(\{"kind": "([^"]+)", "hold_ns": (\d+), "readers": (\d+), "reads_per_s": ([^,]+), )re"
                         R"re(.*"efficiency": ([^,]+), .*"marked": (\d+)\})re");
    std::istringstream lines(measured.json);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, window)) {
            const Key key{match[1], std::stol(match[2]), std::stol(match[3])};
            measured.order.push_back(key);
            ++measured.windows[key];
            if (!match[4].str().empty()) {
                continue;
            }
            double reads = 0;
            std::istringstream counts(match[5].str());
            for (std::string count; std::getline(counts, count, ',');) {
                reads += std::stod(count);
            }
            measured.rates[key].push_back(reads / windowseconds);
        } else if (std::regex_search(line, match, row)) {
            measured.rows[{match[1], std::stol(match[2]), std::stol(match[3])}] = {match[4], match[5],
                                                                                   std::stol(match[6])};
        }
    }
    static_cast<void>(std::remove(json.c_str()));
    return measured;
}

// Runs the sweep once for most tests here: it takes some seconds.
const Sweep &sweep()
{
    static const Sweep result = runsweep({"--repetitions=10", "--window=5", "--seed=1"});
    return result;
}

// Every row is the median of its unmarked windows, or null when every one
// was marked; its efficiency that median over N times the one-reader median.
TEST(CrossoverTest, RowsAreTheMediansOfTheirUnmarkedWindows)
{
    const Sweep &all = sweep();
    ASSERT_FALSE(all.rows.empty()) << all.out;
    EXPECT_EQ(all.rows.size(), all.windows.size());
    for (const auto &[key, row] : all.rows) {
        const auto &[kind, hold, readers] = key;
        EXPECT_EQ(repetitions, all.windows.at(key)) << kind;
        const auto found = all.rates.find(key);
        const long unmarked = found == all.rates.end() ? 0 : static_cast<long>(found->second.size());
        EXPECT_EQ(repetitions - unmarked, row.marked) << kind << " " << hold << " " << readers;
        if (unmarked == 0) {
            EXPECT_EQ("null", row.rate) << kind << " " << hold << " " << readers;
            EXPECT_EQ("null", row.efficiency) << kind << " " << hold << " " << readers;
            continue;
        }
        const double rate = median(found->second);
        EXPECT_NEAR(rate, std::stod(row.rate), 1e-5 * rate) << kind << " " << hold << " " << readers;
        const auto one = all.rates.find({kind, hold, 1});
        if (one == all.rates.end() || median(one->second) == 0) {
            EXPECT_EQ("null", row.efficiency) << kind << " " << hold << " " << readers;
        } else {
            EXPECT_NEAR(rate / (static_cast<double>(readers) * median(one->second)), std::stod(row.efficiency), 1e-4)
                << kind << " " << hold << " " << readers;
        }
    }
}

// The table prints the same figures as the rows, kind by kind, and "-" for
// a row that no unmarked window supports.
TEST(CrossoverTest, TableShowsTheRows)
{
    const Sweep &all = sweep();
    const std::regex heading(R"re(^(sum alone|100 ns|1 us|10 us|100 us) inside each read$)re");
    const std::regex line(R"re(^(\S+(?: \S+)?) +(\d+) +(\S+) +\S+ +\S+ +(\S+) .*$)re");
    const std::map<std::string, long> holds{
        {"sum alone", 0}, {"100 ns", 100}, {"1 us", 1'000}, {"10 us", 10'000}, {"100 us", 100'000}};
    std::istringstream lines(all.out);
    long hold = -1;
    std::size_t seen = 0;
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, heading)) {
            hold = holds.at(match[1]);
        } else if (text.empty() || text.rfind("lock ", 0) == 0) {
            hold = text.empty() ? -1 : hold;
        } else if (hold >= 0 && std::regex_match(text, match, line)) {
            const auto found = all.rows.find({match[1], hold, std::stol(match[2])});
            ASSERT_NE(all.rows.end(), found) << text;
            if (found->second.rate == "null") {
                EXPECT_EQ("-", match[3]) << text;
            } else {
                const double rate = std::stod(found->second.rate);
                EXPECT_NEAR(rate, std::stod(match[3]), 0.005 * rate) << text;
            }
            if (found->second.efficiency == "null") {
                EXPECT_EQ("-", match[4]) << text;
            } else {
                EXPECT_NEAR(std::stod(found->second.efficiency), std::stod(match[4]), 0.006) << text;
            }
            ++seen;
        }
    }
    EXPECT_EQ(all.rows.size(), seen) << all.out;
}

// On the loaded leg of CI a judgement may want the processor time to make
// it; anywhere else a run that could not judge fails.
bool loaded()
{
    return std::getenv("APPLE_LOADED") != nullptr; // NOLINT(concurrency-mt-unsafe): no thread sets it
}

// A number from the JSON after key, within the text that follows from; -1
// for null.
double numberafter(const std::string &json, const std::string &key, std::size_t from = 0)
{
    const std::size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) {
        ADD_FAILURE() << key << " not in the JSON";
        return -1;
    }
    const std::string value = json.substr(at + key.size() + 4, 16);
    return value.rfind("null", 0) == 0 ? -1 : std::stod(value);
}

// 100 us a read, as the sweep measured it: one reader, or a mutex's readers
// together, begin at most one read each hold, and one more each in a
// window, however the machine ran; an unmarked reader of a kind whose
// readers never sleep ran for 90 % of the window or more, so it made at
// least 85 % of 90 % of the reads the hold allows. A mutex's lone reader is
// not marked for running short, since its kind's readers may sleep.
TEST(CrossoverTest, LongHoldsReadNoFasterThanTheyCan)
{
    const Sweep &all = sweep();
    const std::string &json = all.json;
    const double holdns = numberafter(json, "measured_ns", json.find("\"nominal_ns\": 100000,"));
    if (holdns < 0 && loaded()) {
        GTEST_SKIP() << "no unmarked window measured the 100 us hold";
    }
    ASSERT_GT(holdns, 0);
    for (const auto &[key, row] : all.rows) {
        const auto &[kind, hold, readers] = key;
        if (hold != 100'000 || row.rate == "null") {
            continue;
        }
        if (readers == 1 || kind == "mutex") {
            const double most = 1e9 / holdns + static_cast<double>(readers) / windowseconds;
            EXPECT_LE(std::stod(row.rate), most) << kind << ", " << readers << " readers";
        }
        if (readers == 1 && kind != "mutex") {
            EXPECT_GE(std::stod(row.rate), 0.85 * 0.9e9 / holdns) << kind << ": an unmarked reader ran for most of it";
        }
    }
}

// Each hold as the sweep measured it, with one reader and with the most, is
// within 15 % of its nominal length, wherever an unmarked window measured it.
TEST(CrossoverTest, HoldsAreTheirNominalLength)
{
    if (APPLE_INSTRUMENTED != 0) {
        GTEST_SKIP() << "a sanitizer's instrumentation, not the lock, sets the times of this build's reads";
    }
    const std::string &json = sweep().json;
    std::size_t from = json.find("\"holds\": [");
    ASSERT_NE(std::string::npos, from);
    for (const long nominal : {100L, 1'000L, 10'000L, 100'000L}) {
        from = json.find("\"nominal_ns\": " + std::to_string(nominal) + ",", from);
        ASSERT_NE(std::string::npos, from) << nominal;
        for (const char *key : {"measured_ns", "measured_ns_most_readers"}) {
            const double measured = numberafter(json, key, from);
            if (measured < 0 && loaded()) {
                GTEST_SKIP() << "no unmarked window measured the " << nominal << " ns hold";
            }
            EXPECT_NEAR(static_cast<double>(nominal), measured, 0.15 * static_cast<double>(nominal))
                << key << ", " << nominal << " ns";
        }
    }
}

// The measured read is the kind's own code inlined: no guard reads at 2/3 or
// more of a bare loop of the two loads, and one word at 2/3 or more of no
// guard. Judged on the best repetition of those whose windows were unmarked:
// what the marks cannot see (a busy sibling hyperthread, a change of clock
// speed) only ever slows a window, while a read that is not inlined costs
// several times the instructions in every one.
TEST(CrossoverTest, ReadsAreInlined)
{
    if (APPLE_INSTRUMENTED != 0) {
        GTEST_SKIP() << "a sanitizer's instrumentation, not the lock, sets the times of this build's reads";
    }
    const std::string &json = sweep().json;
    const std::size_t conclusions = json.find("\"conclusions\": {");
    ASSERT_NE(std::string::npos, conclusions);
    for (const char *key :
         {"no_guard_over_bare_loop", "one_word_over_no_guard_one_reader", "one_word_over_no_guard_most_readers"}) {
        const double greatest = numberafter(json, "greatest", json.find(key, conclusions));
        if (greatest < 0 && loaded()) {
            GTEST_SKIP() << "no repetition had the windows of " << key << " unmarked";
        }
        EXPECT_GE(greatest, 2.0 / 3) << key;
    }
}

// Nothing a run writes is nan or inf, and every figure it cannot support is
// null in the JSON and "-" in the table: a run of one window of 1 ms.
TEST(CrossoverTest, ShortestRunHasNoUndefinedFigure)
{
    const Sweep brief = runsweep({"--repetitions=1", "--window=1"});
    for (const char *word : {"nan", "inf", "NaN", "Inf"}) {
        EXPECT_EQ(std::string::npos, brief.json.find(word)) << word;
        EXPECT_EQ(std::string::npos, brief.out.find(word)) << word;
    }
    EXPECT_NE(std::string::npos, brief.json.find("\"conclusions\": {")) << brief.json;
}

// The seed repeats the order of the windows; another seed gives another.
TEST(CrossoverTest, SeedRepeatsTheOrder)
{
    const std::vector<Key> first = runsweep({"--repetitions=2", "--window=1", "--seed=7"}).order;
    const std::vector<Key> again = runsweep({"--repetitions=2", "--window=1", "--seed=7"}).order;
    const std::vector<Key> other = runsweep({"--repetitions=2", "--window=1", "--seed=8"}).order;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_NE(std::string::npos, sweep().out.find("Seed 1."));
}

// On one processor the sweep runs one reader, says it cannot judge the rule,
// and ends well.
TEST(CrossoverTest, OneProcessorRunsOneReaderAndCannotJudge)
{
    const Result run =
        runprogram("/usr/bin/taskset", {.args = {"-c", "0", CROSSOVER_PROGRAM, "--repetitions=1", "--window=1"},
                                        .deadline = std::chrono::seconds(60)});
    EXPECT_TRUE(exitedwith(run, 0)) << "status " << run.status << run.err;
    EXPECT_NE(std::string::npos, run.out.find("1 processor,")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("One reader on 1 processor: no ceiling, nor rule to judge by.\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("  2 ")) << run.out;
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string err;
};

class CrossoverRefusesTest : public ::testing::TestWithParam<RefusedCase> {};

// The companions' command line: the GNU C library's words under the
// program's own name, and where to read on, with status 2.
TEST_P(CrossoverRefusesTest, OneLineAndStatusTwo)
{
    const Result run = runprogram(CROSSOVER_PROGRAM, {.args = GetParam().args, .name = "crossover"});
    EXPECT_TRUE(exitedwith(run, 2)) << "status " << run.status;
    EXPECT_EQ(GetParam().err + "\nTry 'crossover --help' for more information.\n", run.err);
    EXPECT_EQ("", run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CrossoverRefusesTest,
    ::testing::Values(RefusedCase{{"-xy"}, "crossover: invalid option -- 'x'"},
                      RefusedCase{{"--window"}, "crossover: option '--window' requires an argument"},
                      RefusedCase{{"--help=x"}, "crossover: option '--help' doesn't allow an argument"},
                      RefusedCase{{"--frobnicate"}, "crossover: unrecognized option '--frobnicate'"},
                      RefusedCase{{"--window=0"}, "crossover: invalid window: '0'"},
                      RefusedCase{{"--window=1001"}, "crossover: invalid window: '1001'"},
                      RefusedCase{{"--repetitions=51"}, "crossover: invalid number of repetitions: '51'"},
                      RefusedCase{{"--seed=-1"}, "crossover: invalid seed: '-1'"},
                      RefusedCase{{"extra"}, "crossover: extra operand 'extra'"}));

struct FaultCase {
    const char *name;
    const char *fault; // APPLE_FAULT's setting
    int signal;        // the signal it must end by, or 0 for status 1
    const char *err;   // the one line on stderr, as a regular expression
};

void PrintTo(const FaultCase &fault, std::ostream *os)
{
    *os << fault.name;
}

class CrossoverFaultTest : public ::testing::TestWithParam<FaultCase> {};

// A call that fails stops the run: one line naming it, then status 1, or the
// abort where a hold failed or a release left its hold taken; never a table,
// and never readers left running or waiting for good.
TEST_P(CrossoverFaultTest, OneLineAndNoTable)
{
    const FaultCase &fault = GetParam();
    const Result run =
        runprogram(CROSSOVER_PROGRAM,
                   {.args = {"--repetitions=1", "--window=1"},
                    .env = {"LD_PRELOAD=" + std::string(APPLE_FAULTS), std::string("APPLE_FAULT=") + fault.fault},
                    .deadline = std::chrono::seconds(60)});
    if (fault.signal == 0) {
        EXPECT_TRUE(exitedwith(run, 1)) << "status " << run.status << run.err;
    } else {
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == fault.signal) << "status " << run.status;
    }
    EXPECT_TRUE(std::regex_match(run.err, std::regex(std::string("crossover: ") + fault.err + "\n"))) << run.err;
    EXPECT_EQ("", run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CrossoverFaultTest,
    ::testing::Values(
        FaultCase{"ThreadStart", "pthread_create:1", 0, "pthread_create: Resource temporarily unavailable"},
        FaultCase{"Join", "pthread_join:1", 0, "pthread_join: Invalid argument"},
        FaultCase{"MeetingPointLock", "pthread_mutex_lock:1", 0, "pthread_mutex_lock: Resource deadlock avoided"},
        FaultCase{"MeetingPointWait", "pthread_cond_wait:1", 0, "pthread_cond_wait: Operation not permitted"},
        FaultCase{"ReadHold", "pthread_rwlock_rdlock:3", SIGABRT,
                  "(pthread_rwlock_rdlock|std::shared(_timed)?_mutex::lock_shared): Resource deadlock avoided"},
        FaultCase{"Release", "pthread_rwlock_unlock:3", SIGABRT,
                  "(pthread_rwlock_unlock: Operation not permitted|(shared|shared_timed)_mutex: a hold left taken "
                  "after every release: Device or resource busy)"}),
    [](const ::testing::TestParamInfo<FaultCase> &param) { return std::string(param.param.name); });

} // namespace
