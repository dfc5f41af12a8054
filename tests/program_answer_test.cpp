// A program's runs judged on runs made up by hand: the faults that name a
// kind and keep it from the ranking, the marks that leave a run out, the
// order by wall time (lower better) and by a metric (higher better), the
// tie, the profile's overhead and the ending.

#include "companions/crossover/judge/program_answer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The kinds as a program's run has them: the control, the four, and the
// control under the profile last.
constexpr std::array<const char *, 6> kind_names{"control", "writer-first", "mutex", "phase-fair", "biased", "control"};

// One run: its figure (ms of wall time, or the metric), how it ended, and
// whether a thread of it waited long enough to mark it.
struct run_given {
    std::size_t kind = 0;
    double figure = 0;
    run_end end = run_end::exited;
    int code = 0;
    bool marked = false;
    bool matched = true; // the metric matched its stdout
};

program_trial trial_of(const run_given &given, bool by_metric)
{
    program_trial trial;
    trial.kind = given.kind;
    trial.end = given.end;
    trial.code = given.code;
    trial.wall_ns = by_metric ? 100'000'000 : static_cast<std::int64_t>(given.figure * 1e6);
    if (by_metric && given.matched) {
        trial.metric = given.figure;
    }
    // A thread that waited 5 % of the run marks it; 0.5 % does not.
    trial.waits = {trial.wall_ns / (given.marked ? 20 : 200), 0};
    return trial;
}

// Three runs of a kind at these figures, each unmarked.
std::vector<run_given> three(std::size_t kind, double first, double second, double third)
{
    return {{.kind = kind, .figure = first}, {.kind = kind, .figure = second}, {.kind = kind, .figure = third}};
}

struct judged_case {
    const char *name;
    bool by_metric;
    std::vector<run_given> runs;
    const char *ranking; // the kinds ranked, best first
    const char *picks;
    const char *named; // the kinds named for failing
    int status;
};

void PrintTo(const judged_case &given, std::ostream *os)
{
    *os << given.name;
}

std::string names_of(const std::vector<std::size_t> &at)
{
    std::string text;
    for (const std::size_t kind : at) {
        text += (text.empty() ? "" : ", ") + std::string(kind_names.at(kind));
    }
    return text;
}

std::vector<run_given> joined(const std::vector<std::vector<run_given>> &parts)
{
    std::vector<run_given> all;
    for (const std::vector<run_given> &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The control and its profiled twin at about 100 ms, the usual beside each case.
std::vector<run_given> controls()
{
    return joined({three(0, 100, 101, 102), three(5, 110, 111, 112)});
}

class ProgramJudgementTest : public ::testing::TestWithParam<judged_case> {};

TEST_P(ProgramJudgementTest, RanksPicksAndNames)
{
    const judged_case &given = GetParam();
    program_data data{
        .kinds = {kind_names.begin(), kind_names.end()}, .repetitions = 3, .by_metric = given.by_metric, .trials = {}};
    for (const run_given &run : given.runs) {
        data.trials.push_back(trial_of(run, given.by_metric));
    }
    const program_judgement judged = judge_program(data);
    EXPECT_EQ(given.ranking, names_of(judged.ranking));
    EXPECT_EQ(given.picks, names_of(judged.picks));
    std::vector<std::size_t> named;
    for (std::size_t kind = 0; kind < judged.kinds.size(); ++kind) {
        if (judged.kinds[kind].fault != program_fault::none) {
            named.push_back(kind);
        }
    }
    EXPECT_EQ(given.named, names_of(named));
    EXPECT_EQ(given.status, exit_status(program_ending(judged)));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramJudgementTest,
    ::testing::Values(judged_case{"ClearWinnerByTime", false,
                                  joined({controls(), three(1, 120, 121, 122), three(2, 200, 210, 220),
                                          three(3, 90, 91, 92), three(4, 70, 71, 72)}),
                                  "biased, phase-fair, writer-first, mutex", "biased", "", 0},
                      judged_case{"RangesOverlapTie", false,
                                  joined({controls(), three(1, 120, 121, 122), three(2, 200, 210, 220),
                                          three(3, 75, 80, 85), three(4, 70, 72, 78)}),
                                  "biased, phase-fair, writer-first, mutex", "biased, phase-fair", "", 0},
                      // No kind beats the program's own lock: keep it, and name the kinds
                      // whose ranges reach the control's.
                      judged_case{"ControlBestKeepsItsLock", false,
                                  joined({controls(), three(1, 120, 121, 122), three(2, 200, 210, 220),
                                          three(3, 101, 103, 105), three(4, 130, 131, 132)}),
                                  "phase-fair, writer-first, biased, mutex", "control, phase-fair", "", 0},
                      judged_case{"ControlAloneBest", true,
                                  joined({controls(), three(1, 50, 51, 52), three(2, 60, 61, 62), three(3, 90, 91, 92),
                                          three(4, 70, 71, 72)}),
                                  "phase-fair, biased, mutex, writer-first", "control", "", 0},
                      judged_case{"ControlInTheTie", false,
                                  joined({controls(), three(1, 120, 121, 122), three(2, 200, 210, 220),
                                          three(3, 95, 99, 103), three(4, 130, 131, 132)}),
                                  "phase-fair, writer-first, biased, mutex", "phase-fair, control", "", 0},
                      // Higher is better by a metric: the order is the other way round.
                      judged_case{"ClearWinnerByMetric", true,
                                  joined({controls(), three(1, 120, 121, 122), three(2, 200, 210, 220),
                                          three(3, 90, 91, 92), three(4, 70, 71, 72)}),
                                  "mutex, writer-first, phase-fair, biased", "mutex", "", 0},
                      // The fastest runs, but one of its runs failed: named, never ranked.
                      judged_case{"FailedKindIsNeverRanked", false,
                                  joined({controls(),
                                          three(1, 120, 121, 122),
                                          three(2, 10, 11, 12),
                                          {{.kind = 2, .figure = 5, .code = 70}},
                                          three(3, 90, 91, 92),
                                          three(4, 70, 71, 72)}),
                                  "biased, phase-fair, writer-first", "biased", "mutex", 0},
                      judged_case{"EveryKindFailing", false,
                                  joined({controls(),
                                          {{.kind = 1, .figure = 5, .code = 70},
                                           {.kind = 2, .figure = 5, .end = run_end::signalled, .code = 9},
                                           {.kind = 3, .figure = 5, .end = run_end::timed_out},
                                           {.kind = 4, .figure = 5, .code = 1}}}),
                                  "", "", "writer-first, mutex, phase-fair, biased", 4},
                      judged_case{"MetricNotMatchedFails", true,
                                  joined({controls(),
                                          three(1, 120, 121, 122),
                                          three(2, 200, 210, 220),
                                          {{.kind = 3, .figure = 500, .matched = false}},
                                          three(4, 70, 71, 72)}),
                                  "mutex, writer-first, biased", "mutex", "phase-fair", 0},
                      // Every run of a kind marked: it may be the best, and nothing says
                      // otherwise.
                      judged_case{"EveryRunMarkedIsTooBusy", false,
                                  joined({controls(),
                                          three(1, 120, 121, 122),
                                          three(2, 200, 210, 220),
                                          three(3, 90, 91, 92),
                                          {{.kind = 4, .figure = 50, .marked = true},
                                           {.kind = 4, .figure = 51, .marked = true}}}),
                                  "phase-fair, writer-first, mutex", "", "", 3},
                      // A marked run is left out: the fast marked one does not win.
                      judged_case{"MarkedRunLeftOut", false,
                                  joined({controls(),
                                          three(1, 120, 121, 122),
                                          three(2, 200, 210, 220),
                                          three(3, 90, 91, 92),
                                          three(4, 95, 96, 97),
                                          {{.kind = 4, .figure = 10, .marked = true}}}),
                                  "phase-fair, biased, writer-first, mutex", "phase-fair", "", 0},
                      judged_case{"ControlFailedJudgesNothing", false,
                                  joined({controls(),
                                          {{.kind = 0, .figure = 5, .code = 2}},
                                          three(1, 120, 121, 122),
                                          three(2, 200, 210, 220),
                                          three(3, 90, 91, 92),
                                          three(4, 70, 71, 72)}),
                                  "biased, phase-fair, writer-first, mutex", "biased", "control", 1}),
    [](const ::testing::TestParamInfo<judged_case> &param) { return std::string(param.param.name); });

// The price is against the control's median, and the profile's overhead
// the profiled control's over the control's.
TEST(ProgramJudgementTest, PriceAndOverheadAgainstTheControl)
{
    for (const bool by_metric : {false, true}) {
        program_data data{
            .kinds = {kind_names.begin(), kind_names.end()}, .repetitions = 3, .by_metric = by_metric, .trials = {}};
        for (const run_given &run : joined({controls(), three(4, 80, 80, 80)})) {
            data.trials.push_back(trial_of(run, by_metric));
        }
        const program_judgement judged = judge_program(data);
        ASSERT_TRUE(judged.kinds[4].gain_percent.known) << by_metric;
        // 80 against 101: less time is a gain, a smaller metric a loss.
        EXPECT_NEAR(by_metric ? -20.792 : 20.792, judged.kinds[4].gain_percent.value, 1e-3) << by_metric;
        ASSERT_TRUE(judged.overhead_percent.known) << by_metric;
        EXPECT_NEAR(by_metric ? -9.901 : 9.901, judged.overhead_percent.value, 1e-3) << by_metric;
    }
}

struct fault_case {
    run_end end;
    int code;
    bool by_metric;
    bool matched;
    bool other_output;
    program_fault fault;
};

// Every way a run fails, each on its own.
TEST(ProgramJudgementTest, FaultOfEachRun)
{
    for (const fault_case &c : {fault_case{run_end::exited, 0, false, false, false, program_fault::none},
                                fault_case{run_end::exited, 70, false, false, false, program_fault::exited},
                                fault_case{run_end::signalled, 9, false, false, false, program_fault::signalled},
                                fault_case{run_end::timed_out, 0, false, false, false, program_fault::timed_out},
                                fault_case{run_end::not_started, 0, false, false, false, program_fault::not_started},
                                fault_case{run_end::exited, 0, true, false, false, program_fault::no_metric},
                                fault_case{run_end::exited, 0, true, true, false, program_fault::none},
                                fault_case{run_end::exited, 0, false, false, true, program_fault::other_output}}) {
        program_trial trial;
        trial.end = c.end;
        trial.code = c.code;
        trial.other_output = c.other_output;
        if (c.matched) {
            trial.metric = 1.0;
        }
        EXPECT_EQ(static_cast<int>(c.fault), static_cast<int>(fault_of(trial, c.by_metric)))
            << static_cast<int>(c.end) << " " << c.code;
    }
}

// A run is marked as a window is: a thread's wait past 1 % of its time,
// or steal; an unknown steal marks nothing.
TEST(ProgramJudgementTest, MarksAsAWindowIs)
{
    struct mark_case {
        std::vector<std::int64_t> waits;
        std::int64_t steal_ns;
        bool marked;
    };
    for (const mark_case &c : {mark_case{{0, 999'000}, 0, false}, mark_case{{0, 1'001'000}, 0, true},
                               mark_case{{}, 1, true}, mark_case{{}, unknown_steal, false}}) {
        program_trial trial;
        trial.wall_ns = 100'000'000;
        trial.waits = c.waits;
        trial.steal_ns = c.steal_ns;
        EXPECT_EQ(c.marked, trial_marks(trial) != 0) << c.steal_ns << " " << c.waits.size();
    }
}

} // namespace
