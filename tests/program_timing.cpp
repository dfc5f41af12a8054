// That crossover --program on a small program, with every default, ends
// within two minutes: its profile, every kind's runs, their retries and
// the workload of the hottest lock. Judged on an idle machine only, as the
// label timing says.

#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(ProgramTiming, SmallProgramWithinTwoMinutes)
{
    const auto start = std::chrono::steady_clock::now();
    const result_type run = run_program(
        CROSSOVER_PROGRAM, {.args = {"--program", "--", LOCK_CASES, "reads"}, .deadline = std::chrono::minutes(3)});
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_FALSE(run.timed_out) << run.out << run.err;
    EXPECT_TRUE(exited_with(run, 0) || exited_with(run, 3)) << "status " << run.status << run.err;
    EXPECT_LE(took.count(), 120) << run.out;
}

} // namespace
