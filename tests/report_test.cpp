#include "src/lib/report.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace {

struct write_case {
    int printed; // what the formatted write returned
    int errno_before;
    int cause;
};

class WriteErrorTest : public ::testing::TestWithParam<write_case> {};

// A failed write with errno left at 0 (an interposed printf can do that) still
// counts as a failure.
TEST_P(WriteErrorTest, GivesTheCauseOfAFailedWriteOnly)
{
    errno = GetParam().errno_before;
    EXPECT_EQ(GetParam().cause, writeerror(GetParam().printed));
}

INSTANTIATE_TEST_SUITE_P(WriteErrorTest, WriteErrorTest,
                         ::testing::Values(write_case{10, ENOSPC, 0}, write_case{0, EIO, 0},
                                           write_case{-1, ENOSPC, ENOSPC}, write_case{-1, EPIPE, EPIPE},
                                           write_case{-1, 0, EIO}));

// The two ways a failure ends the run: each writes its one line, under the
// program's name (here the test's own), and ends the process as it says.
struct end_case {
    const char *name;
    std::function<void()> failure;
    std::function<bool(int)> ended; // how the process must end
    std::string line;               // the one line on stderr, after the name; "" for none
};

void PrintTo(const end_case &c, std::ostream *os)
{
    *os << c.name;
}

std::atomic<bool> first_writing{false};

// Runs just before the first failure's line is written: long enough that a
// second failure that did not wait would end the process first.
void slow_before()
{
    first_writing.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void second_while_first_writes()
{
    setreporting(program_invocation_short_name, slow_before);
    std::thread first([] { reporterror("pthread_create", EIO); });
    while (!first_writing.load()) {
        std::this_thread::yield();
    }
    reporterror("pthread_join", ENOSPC);
    std::_Exit(EXIT_SUCCESS);
}

class ReportDeathTest : public ::testing::TestWithParam<end_case> {};

TEST_P(ReportDeathTest, WritesOneLineAndEndsAsItSays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const end_case &c = GetParam();
    const std::string line = c.line.empty() ? "" : std::string(program_invocation_short_name) + ": " + c.line + "\n";
    EXPECT_EXIT(c.failure(), c.ended, "^" + line + "$");
}

INSTANTIATE_TEST_SUITE_P(
    ReportTest, ReportDeathTest,
    ::testing::Values(end_case{"StopwithFormats",
                               [] { stopwith(EBUSY, "%s: held by %d of %ld readers", "seqlock", 3, 4L); },
                               ::testing::KilledBySignal(SIGABRT),
                               "seqlock: held by 3 of 4 readers: Device or resource busy"},
                      end_case{"StopwithPlainText", [] { stopwith(EDEADLK, "the write hold"); },
                               ::testing::KilledBySignal(SIGABRT), "the write hold: Resource deadlock avoided"},
                      end_case{"CallorexitFails", [] { checkorexit("pthread_join", ESRCH); },
                               ::testing::ExitedWithCode(EXIT_FAILURE), "pthread_join: No such process"},
                      // Returns, having written nothing, and the run goes on to its end.
                      end_case{"CallorexitSucceeds",
                               [] {
                                   checkorexit("pthread_join", 0);
                                   std::_Exit(EXIT_SUCCESS);
                               },
                               ::testing::ExitedWithCode(EXIT_SUCCESS), ""},
                      // A second failure, while the first one's line is still being
                      // written, waits for it: its caller may end the process at once.
                      end_case{"SecondFailureWaitsForTheFirstLine", [] { second_while_first_writes(); },
                               ::testing::ExitedWithCode(EXIT_SUCCESS), "pthread_create: Input/output error"}),
    [](const ::testing::TestParamInfo<end_case> &param) { return std::string(param.param.name); });

} // namespace
