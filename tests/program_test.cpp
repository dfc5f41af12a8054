// Runs the program as a process and checks everything it shows the outside:
// the bytes on stdout and stderr and how it ends.

#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char *expected = "sum = 102\nx = 90,y = 12\n";

result_type run_apple(const options_type &options = {})
{
    return run_program(APPLE_PROGRAM, options);
}

TEST(ProgramTest, PrintsTheSumThenTheSwappedPair)
{
    const result_type result = run_apple();
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
}

struct sweep_case {
    const char *name;
    options_type options;
    const char *message = "";
};

// A failing case names itself rather than dumping its bytes.
void PrintTo(const sweep_case &c, std::ostream *os)
{
    *os << c.name;
}

template <class c_type> std::string case_name(const ::testing::TestParamInfo<c_type> &info)
{
    return info.param.name;
}

// The program reads no arguments, environment or input: none of them changes a byte.
class ProgramInputTest : public ::testing::TestWithParam<sweep_case> {};

TEST_P(ProgramInputTest, ChangesNothing)
{
    const result_type result = run_apple(GetParam().options);
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
}

INSTANTIATE_TEST_SUITE_P(ProgramTest, ProgramInputTest,
                         ::testing::Values(sweep_case{"Help", {.args = {"--help"}}},
                                           sweep_case{"FormatArguments", {.args = {"1", "2", "%s%n", ""}}},
                                           sweep_case{"Environment",
                                                      {.env = {"LC_ALL=de_DE.UTF-8", "POSIXLY_CORRECT=1"}}},
                                           sweep_case{"ClosedInput", {.closed_input = true}}),
                         case_name<sweep_case>);

TEST(ProgramTest, EveryRunInARowPrintsTheSameTwoLines)
{
    int wrong = 0;
    constexpr int runs = 200;
    for (int i = 0; i < runs; ++i) {
        const result_type result = run_apple();
        if (result.out != expected || !result.err.empty() || !exited_with(result, 0)) {
            ADD_FAILURE() << "run " << i << ": stdout \"" << result.out << "\", stderr \"" << result.err
                          << "\", status " << result.status;
            if (++wrong == 5) {
                break;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

// The test-only library that fails pthread calls on demand, and tells on a
// thread that was started and never joined.
std::vector<std::string> fault(const char *calls)
{
    return {std::string("LD_PRELOAD=") + APPLE_FAULTS, std::string("APPLE_FAULT=") + calls};
}

std::vector<std::string> with(std::vector<std::string> settings, const std::string &setting)
{
    settings.push_back(setting);
    return settings;
}

class ProgramFailureTest : public ::testing::TestWithParam<sweep_case> {};

// A failure shows as one line on stderr and status 1, never as a wrong line on stdout.
TEST_P(ProgramFailureTest, SaysWhatFailedAndExitsWithOne)
{
    const result_type result = run_apple(GetParam().options);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(GetParam().message, result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
}

INSTANTIATE_TEST_SUITE_P(
    ProgramTest, ProgramFailureTest,
    ::testing::Values(
        sweep_case{
            "FullDevice", {.output = output_type::dev_full}, "apple: standard output: No space left on device\n"},
        sweep_case{"ClosedOutput", {.output = output_type::closed}, "apple: standard output: Bad file descriptor\n"},
        // Line-buffered: each line is written on its own thread and fails there.
        sweep_case{
            "HungUpTerminal", {.output = output_type::hung_up_tty}, "apple: standard output: Input/output error\n"},
        sweep_case{"ReaderLeftWithSigpipeIgnored",
                   {.output = output_type::broken_pipe, .ignore_sigpipe = true},
                   "apple: standard output: Broken pipe\n"},
        sweep_case{"LockInit",
                   {.env = fault("pthread_rwlock_init:1")},
                   "apple: pthread_rwlock_init: Cannot allocate memory\n"},
        sweep_case{"FirstStart",
                   {.env = fault("pthread_create:1")},
                   "apple: pthread_create: Resource temporarily unavailable\n"},
        // The swapping thread is already running and must be joined.
        sweep_case{"SecondStart",
                   {.env = fault("pthread_create:2")},
                   "apple: pthread_create: Resource temporarily unavailable\n"},
        sweep_case{"FirstJoin", {.env = fault("pthread_join:1")}, "apple: pthread_join: Invalid argument\n"},
        sweep_case{"SecondJoin", {.env = fault("pthread_join:2")}, "apple: pthread_join: Invalid argument\n"},
        // The sum line fails with EIO, then the pair line or the flush with
        // ENOSPC: the first cause is the one reported.
        sweep_case{"EarlyFailureThenFullDevice",
                   {.env = fault("printf:1"), .output = output_type::dev_full},
                   "apple: standard output: Input/output error\n"},
        sweep_case{"EarlyFailureThenFullLines",
                   {.env = with(fault("printf:1"), "APPLE_REPAIR_STDOUT=-1"), .output = output_type::dev_full},
                   "apple: standard output: Input/output error\n"}),
    case_name<sweep_case>);

// The sum line fails on its own thread, and main's line, written after stdout
// has been switched to a working pipe, succeeds: the message must still name
// the sum line's cause, not whatever main's errno holds.
TEST(ProgramTest, FailedSumLineIsReportedWithItsOwnCause)
{
    const result_type result = run_apple({.env = {std::string("LD_PRELOAD=") + APPLE_FAULTS, "APPLE_REPAIR_STDOUT=3"},
                                          .output = output_type::full_then_fd3});
    EXPECT_EQ("x = 90,y = 12\n", result.out);
    EXPECT_EQ("apple: standard output: No space left on device\n", result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
}

// Some file systems report a failed write only when the file is closed: the
// launcher makes close(1) fail with the errno given, after every write worked.
struct close_case {
    const char *name;
    const char *error; // the errno that close(1) fails with
    output_type output;
    const char *out;
    const char *message;
};

void PrintTo(const close_case &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramCloseTest : public ::testing::TestWithParam<close_case> {};

TEST_P(ProgramCloseTest, ReportsTheFirstFailureOfTheOutput)
{
    const result_type result =
        run_program(APPLE_CLOSEFAILS, {.args = {GetParam().error, APPLE_PROGRAM}, .output = GetParam().output});
    EXPECT_EQ(GetParam().out, result.out);
    EXPECT_EQ(GetParam().message, result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
}

INSTANTIATE_TEST_SUITE_P(ProgramTest, ProgramCloseTest,
                         ::testing::Values(close_case{"FailedClose", "28", output_type::captured, expected,
                                                      "apple: standard output: No space left on device\n"},
                                           close_case{"QuotaAtClose", "122", output_type::captured, expected,
                                                      "apple: standard output: Disk quota exceeded\n"},
                                           // The flush fails first, and its cause is the one reported.
                                           close_case{"FailedFlushThenClose", "5", output_type::dev_full, "",
                                                      "apple: standard output: No space left on device\n"}),
                         case_name<close_case>);

TEST(ProgramTest, EmptyNameFallsBackToTheProgramsOwn)
{
    const result_type result = run_apple({.name = "", .output = output_type::dev_full});
    EXPECT_EQ("apple: standard output: No space left on device\n", result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
}

// The second start fails, then so does the join of the first thread: the
// second failure follows from the first, and only the first is written.
TEST(ProgramTest, SecondFailureOfARunWritesNoSecondLine)
{
    const result_type result = run_apple({.env = fault("pthread_create:2,pthread_join:1")});
    EXPECT_EQ("", result.out);
    EXPECT_EQ("apple: pthread_create: Resource temporarily unavailable\n", result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
}

// Both lock calls fail, each on its own thread, at nearly the same moment:
// one line, whichever came first, and never a run that ends before it.
TEST(ProgramTest, LockCallsFailingOnBothThreadsWriteOneLine)
{
    int wrong = 0;
    for (int i = 0; i < 30 && wrong < 3; ++i) {
        const result_type result = run_apple({.env = fault("pthread_rwlock_rdlock:1,pthread_rwlock_wrlock:1")});
        const bool one_line = result.err == "apple: pthread_rwlock_rdlock: Resource deadlock avoided\n" ||
                              result.err == "apple: pthread_rwlock_wrlock: Resource deadlock avoided\n";
        const bool aborted = WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT;
        if (!one_line || !aborted) {
            ADD_FAILURE() << "run " << i << ": stderr \"" << result.err << "\", status " << result.status;
            ++wrong;
        }
    }
}

TEST(ProgramTest, ReaderThatLeftEndsTheRunQuietly)
{
    const result_type result = run_apple({.output = output_type::broken_pipe});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGPIPE) << "status " << result.status;
}

} // namespace
