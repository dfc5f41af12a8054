// The companion programs' command line, as GNU tools read theirs: --help and
// --version on stdout with status 0, a bad argument named on stderr with a
// pointer to --help and status 2, and stdout failures reported as apple
// reports them.

#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct companion_type {
    const char *name;
    const char *path;
    const char *invalid; // how a bad number is named
    const char *usage;   // the first line of --help
    const char *quick;   // an argument that makes a short run
};

const companion_type racetally{"racetally", RACETALLY_PROGRAM, "invalid number of reads", "Usage: racetally [READS]\n",
                               "100"};
const companion_type writerwait{"writerwait", WRITERWAIT_PROGRAM, "invalid number of readers",
                                "Usage: writerwait [READERS]\n", "1"};

struct sweep_case {
    const companion_type *program;
    std::vector<std::string> args;
    std::string message; // the first line on stderr
};

void PrintTo(const sweep_case &c, std::ostream *os)
{
    *os << c.program->name;
    for (const auto &arg : c.args) {
        if (arg.size() > 32) {
            *os << " (" << arg.size() << " bytes)";
        } else {
            *os << " '" << arg << "'";
        }
    }
}

// A bad number given among args, and how the message echoes it.
sweep_case invalid(const companion_type &program, std::vector<std::string> args, const std::string &echoed)
{
    return {&program, std::move(args), std::string(program.name) + ": " + program.invalid + ": " + echoed};
}

sweep_case invalid(const companion_type &program, const std::string &argument)
{
    return invalid(program, {argument}, "'" + argument + "'");
}

sweep_case refused(const companion_type &program, std::vector<std::string> args, const std::string &message)
{
    return {&program, std::move(args), std::string(program.name) + ": " + message};
}

std::string repeated(const std::string &text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// "racetally_space5" for racetally ' 5': a name that gtest takes, and reads;
// a long argument by its length.
std::string case_name(const ::testing::TestParamInfo<sweep_case> &info)
{
    std::string name = info.param.program->name;
    for (const auto &arg : info.param.args) {
        name += "_";
        if (arg.empty()) {
            name += "empty";
        }
        if (arg.size() > 32) {
            name += "long" + std::to_string(arg.size()) + (arg[0] == '\x7f' ? "del" : "digits");
            continue;
        }
        for (const char c : arg) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                name += c;
            } else {
                name += c == ' '      ? "space"
                        : c == '+'    ? "plus"
                        : c == '-'    ? "minus"
                        : c == '\\'   ? "backslash"
                        : c == '\x7f' ? "del"
                                      : "x";
            }
        }
    }
    return name;
}

class CommandLineUsageTest : public ::testing::TestWithParam<sweep_case> {};

TEST_P(CommandLineUsageTest, RefusesWithStatusTwo)
{
    const companion_type &program = *GetParam().program;
    const result_type result = run_program(program.path, {.args = GetParam().args});
    EXPECT_EQ("", result.out);
    EXPECT_EQ(GetParam().message + "\nTry '" + program.name + " --help' for more information.\n", result.err);
    EXPECT_TRUE(exited_with(result, 2)) << "status " << result.status;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLineTest, CommandLineUsageTest,
    ::testing::Values(
        invalid(racetally, ""), invalid(racetally, "0"), invalid(racetally, "many"), invalid(racetally, "12abc"),
        invalid(racetally, " 5"), invalid(racetally, "5 "), invalid(racetally, "+5"), invalid(racetally, "100000001"),
        invalid(racetally, "2147483648"),
        // 2^32 + 1: a parser that keeps 32 bits would read 1.
        invalid(racetally, "4294967297"), invalid(writerwait, "0"), invalid(writerwait, "65"),
        invalid(writerwait, "4x"), refused(racetally, {"10", "20"}, "extra operand '20'"),
        refused(writerwait, {"1", "2"}, "extra operand '2'"),
        refused(racetally, {"--reads=5"}, "unrecognized option '--reads=5'"),
        refused(writerwait, {"-h"}, "invalid option -- 'h'"), refused(racetally, {"-5"}, "invalid option -- '5'"),
        refused(racetally, {"--help=x"}, "option '--help' doesn't allow an argument"),
        refused(writerwait, {"--version=1"}, "option '--version' doesn't allow an argument"),
        // After "--" nothing is an option.
        invalid(racetally, {"--", "--help"}, "'--help'"),
        // Echoed with its control characters as escapes.
        invalid(racetally, {"a\nb\033[31m"}, "'a\\nb\\033[31m'"), invalid(writerwait, {"it's"}, "'it\\'s'"),
        invalid(racetally, {"a\\b"}, "'a\\\\b'"), invalid(writerwait, {"4\x7f"}, "'4\\177'"),
        // Cut to the message's room, 1015 bytes, and never inside an escape.
        invalid(racetally, {"1" + std::string(1999, '0')}, "'1" + std::string(1014, '0') + "...'"),
        invalid(writerwait, {std::string(2000, '\x7f')}, "'" + repeated("\\177", 254) + "...'"),
        // The C library's words, under the program's name and not its path.
        refused(racetally, {"-xy"}, "invalid option -- 'x'"), refused(writerwait, {"-xy"}, "invalid option -- 'x'"),
        refused(writerwait, {"--readers=5"}, "unrecognized option '--readers=5'"),
        refused(racetally, {"--version=1"}, "option '--version' doesn't allow an argument"),
        refused(writerwait, {"--help=x"}, "option '--help' doesn't allow an argument")),
    case_name);

class CommandLineTest : public ::testing::TestWithParam<const companion_type *> {};

TEST_P(CommandLineTest, HelpSaysWhatItDoesOnStdout)
{
    const result_type result = run_program(GetParam()->path, {.args = {"--help"}});
    EXPECT_EQ(0U, result.out.find(GetParam()->usage)) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("\nExit status:\n")) << result.out;
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80U) << line;
    }
}

// As getopt_long reads them: an option by any unambiguous abbreviation, and
// anywhere among the operands.
TEST_P(CommandLineTest, OptionsAreTakenAbbreviatedAndAnywhere)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--hel"}, {"--h"}, {"5", "6", "--help"}, {"x", "--help"}}) {
        const result_type result = run_program(GetParam()->path, {.args = args});
        EXPECT_EQ(0U, result.out.find(GetParam()->usage)) << args.back() << result.out;
        EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
    }
    const result_type version = run_program(GetParam()->path, {.args = {"--vers"}});
    EXPECT_EQ(0U, version.out.find(std::string(GetParam()->name) + " " + APPLE_VERSION + "\n")) << version.out;
}

TEST_P(CommandLineTest, VersionComesFromTheProject)
{
    const result_type result = run_program(GetParam()->path, {.args = {"--version"}});
    EXPECT_EQ(0U, result.out.find(std::string(GetParam()->name) + " " + APPLE_VERSION + "\n")) << result.out;
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status;
}

// A short run, --help and --version: whatever the program writes, a full
// stdout and a close that fails are each one line and status 1.
TEST_P(CommandLineTest, FailedOutputIsReportedWithStatusOne)
{
    const std::string message = std::string(GetParam()->name) + ": standard output: No space left on device\n";
    for (const char *arg : {GetParam()->quick, "--help", "--version"}) {
        const result_type full = run_program(GetParam()->path, {.args = {arg}, .output = output_type::dev_full});
        EXPECT_EQ(message, full.err) << arg;
        EXPECT_TRUE(exited_with(full, 1)) << arg << ": status " << full.status;
        const result_type closed = run_program(APPLE_CLOSEFAILS, {.args = {"28", GetParam()->path, arg}});
        EXPECT_EQ(message, closed.err) << arg;
        EXPECT_TRUE(exited_with(closed, 1)) << arg << ": status " << closed.status;
        // Line-buffered, as on a terminal, a write fails inside printf, not
        // at the flush: its own cause must still be the one reported.
        const result_type lines =
            run_program(GetParam()->path, {.args = {arg},
                                           .env = {std::string("LD_PRELOAD=") + APPLE_FAULTS, "APPLE_REPAIR_STDOUT=-1"},
                                           .output = output_type::dev_full});
        EXPECT_EQ(message, lines.err) << arg;
        EXPECT_TRUE(exited_with(lines, 1)) << arg << ": status " << lines.status;
    }
}

// The second formatted write of a short run fails and the rest work: the
// run still ends with the first failure's cause and status 1.
TEST_P(CommandLineTest, FirstFailedWriteIsReportedThoughLaterOnesWork)
{
    const result_type result =
        run_program(GetParam()->path, {.args = {GetParam()->quick},
                                       .env = {std::string("LD_PRELOAD=") + APPLE_FAULTS, "APPLE_FAULT=printf:2"}});
    EXPECT_EQ(std::string(GetParam()->name) + ": standard output: Input/output error\n", result.err);
    EXPECT_TRUE(exited_with(result, 1)) << "status " << result.status;
    EXPECT_NE("", result.out);
}

// The first formatted write fails with EIO and every later one, and the
// flush, with ENOSPC on a full device, written line by line or at the end:
// the first cause is the one reported.
TEST_P(CommandLineTest, FirstOfSeveralCausesIsTheOneReported)
{
    const std::string preload = std::string("LD_PRELOAD=") + APPLE_FAULTS;
    for (const std::vector<std::string> &env : {std::vector<std::string>{preload, "APPLE_FAULT=printf:1"},
                                                {preload, "APPLE_FAULT=printf:1", "APPLE_REPAIR_STDOUT=-1"}}) {
        const result_type result =
            run_program(GetParam()->path, {.args = {GetParam()->quick}, .env = env, .output = output_type::dev_full});
        EXPECT_EQ(std::string(GetParam()->name) + ": standard output: Input/output error\n", result.err) << env.back();
        EXPECT_TRUE(exited_with(result, 1)) << env.back() << ": status " << result.status;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLineTest, CommandLineTest, ::testing::Values(&racetally, &writerwait),
                         [](const ::testing::TestParamInfo<const companion_type *> &param) {
                             return std::string(param.param->name);
                         });

} // namespace
