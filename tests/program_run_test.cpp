// crossover --program on small programs of the project's own (lock_cases):
// a kind under which the program fails, hangs or prints other output is
// named with its stderr's tail and never ranked; a program that fails under
// the control judges nothing. What holds on any schedule: a busy machine
// may leave every kind unmeasured (status 3), never a failure unnamed.

#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Short runs: one repetition, and the workload's windows of 2 ms.
result_type run_cases(const std::vector<std::string> &options, const std::string &what)
{
    std::vector<std::string> args{"--program", "--repetitions=1", "--window=2", "--seed=1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--", LOCK_CASES, what});
    return run_program(CROSSOVER_PROGRAM, {.args = args, .name = "crossover", .deadline = std::chrono::seconds(120)});
}

// The kinds the ranking numbers, best first.
std::vector<std::string> ranked(const std::string &out)
{
    const std::regex line(R"re(^\d+\. +(\S+) .*$)re");
    std::vector<std::string> names;
    std::istringstream lines(out.substr(0, out.find("\nAnswer")));
    bool table = false;
    for (std::string text; std::getline(lines, text);) {
        table = table || text.rfind("Ranked by ", 0) == 0;
        std::smatch match;
        if (table && std::regex_match(text, match, line)) {
            names.push_back(match[1]);
        }
    }
    return names;
}

bool said(const std::string &out, const std::string &text)
{
    return out.find(text) != std::string::npos;
}

struct named_case {
    const char *what; // lock_cases' argument
    std::vector<std::string> options;
    std::vector<std::string> named; // each kind's line among those named
    const char *tail;               // the start of a line of its stderr's tail, quoted; "" for none
    bool every;                     // every kind but the control named: the answer is none
};

void PrintTo(const named_case &given, std::ostream *os)
{
    *os << given.what;
}

class ProgramNamedTest : public ::testing::TestWithParam<named_case> {};

// Each kind the program fails under is named with why and its stderr's
// last lines, and never ranked; where every kind fails, the answer is none.
TEST_P(ProgramNamedTest, NamedNeverRanked)
{
    const named_case &given = GetParam();
    if (APPLE_HAVE_CK == 0 && std::string_view(given.what) == "hangs") {
        GTEST_SKIP() << "the case hangs under phase-fair, which this build left out";
    }
    const result_type run = run_cases(given.options, given.what);
    ASSERT_FALSE(run.timed_out) << run.out << run.err;
    if (given.every) {
        EXPECT_TRUE(exited_with(run, 4)) << "status " << run.status << run.err << run.out;
        EXPECT_TRUE(said(run.out, "\nAnswer: none. The program failed under every kind but the control.\n")) << run.out;
    } else {
        EXPECT_TRUE(exited_with(run, 0) || exited_with(run, 3)) << "status " << run.status << run.err << run.out;
    }
    EXPECT_TRUE(said(run.out, "\nNamed, never ranked: the program failed under them.\n")) << run.out;
    const std::vector<std::string> ranking = ranked(run.out);
    for (const std::string &line : given.named) {
        if (APPLE_HAVE_CK == 0 && line.starts_with("phase-fair")) {
            continue;
        }
        EXPECT_TRUE(said(run.out, "\n  " + line)) << line << "\n" << run.out;
        const std::string kind = line.substr(0, line.find(':'));
        EXPECT_EQ(ranking.end(), std::find(ranking.begin(), ranking.end(), kind)) << kind << " ranked\n" << run.out;
    }
    if (given.tail[0] != '\0') {
        EXPECT_TRUE(said(run.out, std::string("\n    ") + given.tail)) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramNamedTest,
    ::testing::Values(
        named_case{"fails",
                   {},
                   {"writer-first: exited with status 9, in repetition 1; its stderr ended:",
                    "mutex: exited with status 9", "phase-fair: exited with status 9", "biased: exited with status 9"},
                   "lock_cases: failed under writer-first",
                   true},
        // A second read hold of a lock the thread holds can wait for good
        // under every kind but the control: the library names it first.
        named_case{"again",
                   {},
                   {"writer-first: exited with status 70", "mutex: exited with status 70",
                    "phase-fair: exited with status 70", "biased: exited with status 70"},
                   "librwkind: a read hold taken again by the thread that holds it",
                   true},
        named_case{"hangs",
                   {"--timeout=1s"},
                   {"phase-fair: hung past --timeout, 1 s, in repetition 1; its stderr was empty"},
                   "",
                   false},
        named_case{"differs", {"--same-output"}, {"writer-first: printed other output than the control's"}, "", false}),
    [](const ::testing::TestParamInfo<named_case> &param) { return std::string(param.param.what); });

// A program that runs under every kind is ranked by its metric, higher
// better, after its profile; every kind is in the table, and none is named.
TEST(ProgramRunTest, RankedByTheMetric)
{
    const result_type run = run_cases({"--metric=([0-9]+) reads/s"}, "reads");
    ASSERT_FALSE(run.timed_out) << run.out << run.err;
    EXPECT_TRUE(exited_with(run, 0) || exited_with(run, 3)) << "status " << run.status << run.err << run.out;
    EXPECT_TRUE(said(run.out, "\nThe profile, under the control: ")) << run.out;
    EXPECT_TRUE(said(run.out, "\nRanked by --metric, higher better: ")) << run.out;
    EXPECT_FALSE(said(run.out, "Named, never ranked")) << run.out;
    for (const char *kind : {"control", "writer-first", "mutex", "phase-fair", "biased", "control, profiled"}) {
        if (APPLE_HAVE_CK == 0 && std::string_view(kind) == "phase-fair") {
            continue;
        }
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\n(\\d+\\.)? +") + kind + " "))) << kind << "\n"
                                                                                                        << run.out;
    }
    const std::vector<std::string> ranking = ranked(run.out);
    EXPECT_EQ(ranking.end(), std::find(ranking.begin(), ranking.end(), "control")) << run.out;
    if (exited_with(run, 0)) {
        ASSERT_FALSE(ranking.empty()) << run.out;
        // The best kind, or the program's own lock where none did better.
        EXPECT_TRUE(said(run.out, "\nAnswer: " + ranking.front()) || said(run.out, "\nAnswer: the control.") ||
                    said(run.out, "\nAnswer: a tie of "))
            << run.out;
    }
}

// A program that fails under the control has nothing to judge: status 1,
// why and its stderr's tail on stderr, nothing on stdout.
TEST(ProgramRunTest, FailingUnderTheControlJudgesNothing)
{
    const result_type run = run_cases({}, "broken");
    EXPECT_TRUE(exited_with(run, 1)) << "status " << run.status << run.err;
    EXPECT_EQ("crossover: the command exited with status 9 under the control: nothing can be judged\n"
              "    lock_cases: first line\n"
              "    lock_cases: failed under control\n",
              run.err);
    EXPECT_EQ("", run.out);
}

} // namespace
