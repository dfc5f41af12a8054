// That racetally's main draws its progress line within the first 400 ms of
// the reads: true where main gets a processor when it asks, so this check
// carries the label timing and runs on an idle machine. A run whose main drew
// nothing fails, saying the machine was too busy.

#include "tests/progress_runs.hpp"
#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

struct ending_type {
    const char *name;
    std::function<result_type()> run;
};

// main draws its first line as the reads begin, 400 ms before each ending.
TEST(RacetallyTiming, ProgressLineIsDrawnBeforeTheRunEnds)
{
    const std::vector<ending_type> endings{{"a failed read hold", [] { return fail_mid_progress(after_first_tick); }},
                                           {"SIGHUP", [] { return signal_mid_progress(SIGHUP, after_first_tick); }},
                                           {"SIGINT", [] { return signal_mid_progress(SIGINT, after_first_tick); }},
                                           {"SIGTERM", [] { return signal_mid_progress(SIGTERM, after_first_tick); }}};
    for (const ending_type &ending : endings) {
        const result_type result = ending.run();
        EXPECT_NE(std::string::npos, result.err.find("racetally: with the holds: "))
            << "the machine was too busy to measure: main drew no line in the 400 ms before " << ending.name;
    }
}

} // namespace
