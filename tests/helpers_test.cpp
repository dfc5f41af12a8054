// The test helpers, each shown a program that does what they are there to see.

#include "tests/run_program.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Each test runs one child program through misbehave, whose word picks the fault, and checks the
// captured output, the exit status and the timeout flag in the result.
result_type misbehave(const char *what, options_type options = {})
{
    // Replaces any args the caller set, while its env and deadline still reach run_program.
    options.args = {what};
    return run_program(MISBEHAVE_PROGRAM, options);
}

TEST(RunProgramTest, KeepsEveryByteOfALongOutput)
{
    constexpr std::size_t megabyte = 1024UL * 1024UL;
    const result_type result = misbehave("megabyte");
    EXPECT_EQ(std::string(megabyte, 'x'), result.out);
    EXPECT_EQ("done\n", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
}

TEST(RunProgramTest, DeathAfterTheOutputIsNoExitStatus)
{
    const result_type result = misbehave("dieafter");
    EXPECT_EQ("all of it\n", result.out);
    EXPECT_FALSE(exited_with(result, 0)) << "a program killed by a signal read as status 0";
    // A signal's number must not pass for an exit code either.
    EXPECT_FALSE(exited_with(result, 9));
}

TEST(RunProgramTest, ProgramThatOverrunsIsKilledAndFailsTheTest)
{
    result_type result;
    // run_program itself records the failure on overrun, so the macro catches it here; it passes
    // only on exactly one non-fatal failure containing this text.
    EXPECT_NONFATAL_FAILURE(result = misbehave("sleep", {.deadline = std::chrono::milliseconds(200)}), "did not end");
    EXPECT_TRUE(result.timed_out);
}

TEST(PthreadFaultsTest, TellsOnAThreadNeverJoined)
{
    // The preloaded library reports on stderr and leaves the exit status at 0, so only the text
    // shows the unjoined thread.
    const result_type result = misbehave("leakthread", {.env = {"LD_PRELOAD=" + std::string(APPLE_FAULTS)}});
    EXPECT_EQ("pthreadfaults: 1 threads started, 0 joined\n", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
}

} // namespace
