// Runs the crossover sweep briefly and checks its figures against its own
// windows: what holds on any machine, busy or idle, on one processor or many.
// How fast it read is judged by the timing checks (crossover_timing), on an
// idle machine. The conclusions themselves are tested on made-up windows in
// analysis_test; here, that the program prints and writes what it measured,
// in the order it measured it.

#include "tests/run_program.hpp"
#include "tests/sweep_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Every row is the median of its unmarked windows, or null when every one
// was marked; its efficiency that median over N times the one-reader median.
TEST(CrossoverTest, RowsAreTheMediansOfTheirUnmarkedWindows)
{
    const sweep_type &all = brief_sweep();
    ASSERT_FALSE(all.rows.empty()) << all.out;
    EXPECT_EQ(all.rows.size(), all.windows.size());
    for (const auto &[key, row] : all.rows) {
        const auto &[kind, hold, readers] = key;
        EXPECT_EQ(brief_repetitions, all.windows.at(key)) << kind;
        const auto found = all.rates.find(key);
        const long unmarked = found == all.rates.end() ? 0 : static_cast<long>(found->second.size());
        EXPECT_EQ(brief_repetitions - unmarked, row.marked) << kind << " " << hold << " " << readers;
        if (unmarked == 0) {
            EXPECT_EQ(std::nullopt, row.rate) << kind << " " << hold << " " << readers;
            EXPECT_EQ(std::nullopt, row.efficiency) << kind << " " << hold << " " << readers;
            continue;
        }
        const double rate = median(found->second);
        ASSERT_TRUE(row.rate.has_value()) << kind << " " << hold << " " << readers;
        EXPECT_NEAR(rate, *row.rate, 1e-5 * rate) << kind << " " << hold << " " << readers;
        const auto one = all.rates.find({kind, hold, 1});
        if (one == all.rates.end() || median(one->second) == 0) {
            EXPECT_EQ(std::nullopt, row.efficiency) << kind << " " << hold << " " << readers;
        } else {
            ASSERT_TRUE(row.efficiency.has_value()) << kind << " " << hold << " " << readers;
            EXPECT_NEAR(rate / (static_cast<double>(readers) * median(one->second)), *row.efficiency, 1e-4)
                << kind << " " << hold << " " << readers;
        }
    }
}

// The table prints the same figures as the rows, kind by kind, and "-" for
// a row that no unmarked window supports.
TEST(CrossoverTest, TableShowsTheRows)
{
    const sweep_type &all = brief_sweep();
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
            if (const std::optional<double> rate = found->second.rate) {
                EXPECT_NEAR(*rate, std::stod(match[3]), 0.005 * *rate) << text;
            } else {
                EXPECT_EQ("-", match[3]) << text;
            }
            if (const std::optional<double> efficiency = found->second.efficiency) {
                EXPECT_NEAR(*efficiency, std::stod(match[4]), 0.006) << text;
            } else {
                EXPECT_EQ("-", match[4]) << text;
            }
            ++seen;
        }
    }
    EXPECT_EQ(all.rows.size(), seen) << all.out;
}

// The paths of every value of the JSON that is not a finite number, null,
// true, false or a string. A JSON parser reads no nan or inf; but a
// figure can overflow to one as it is read.
std::vector<std::string> undefined_figures(const nlohmann::json &document)
{
    std::vector<std::string> found;
    const nlohmann::json leaves = document.flatten();
    for (const auto &[path, value] : leaves.items()) {
        if (value.is_number() ? !std::isfinite(value.get<double>()) : !value.is_primitive()) {
            found.push_back(path);
        }
    }
    return found;
}

// What the sweep writes, however the machine ran, is JSON: figures it
// measured or nulls, its steal and a hold's verdict among them where the
// machine could not tell.
TEST(CrossoverTest, EveryFigureIsANumberOrNull)
{
    const sweep_type &all = brief_sweep();
    ASSERT_TRUE(all.document.is_object()) << all.json.substr(0, 200);
    for (const char *key : {"machine", "seed", "window_ns", "repetitions", "too_busy", "holds", "bare_reads_per_s",
                            "windows", "rows", "conclusions"}) {
        EXPECT_TRUE(all.document.contains(key)) << key;
    }
    EXPECT_EQ(std::vector<std::string>{}, undefined_figures(all.document));
}

// The model's machine is complete when it is written: the shared line played
// once at the hold and reader count of every row, before the rows' cases.
TEST(CrossoverTest, ModelHasTheLineOfEveryRowOnce)
{
    const sweep_type &all = brief_sweep();
    ASSERT_TRUE(all.document.is_object()) << all.json.substr(0, 200);
    std::map<std::pair<long, long>, int> played; // hold in ns, readers
    for (const nlohmann::json &line : all.document.at("model_costs").at("shared_lines")) {
        ++played[{line.at("hold_ns").get<long>(), line.at("readers").get<long>()}];
    }
    ASSERT_FALSE(all.rows.empty());
    for (const auto &[key, row] : all.rows) {
        const auto found = played.find({std::get<1>(key), std::get<2>(key)});
        EXPECT_EQ(1, found == played.end() ? 0 : found->second)
            << "hold " << std::get<1>(key) << " ns, " << std::get<2>(key) << " readers";
    }
    for (const auto &[at, times] : played) {
        EXPECT_EQ(1, times) << "hold " << at.first << " ns, " << at.second << " readers";
    }
}

// Nothing a run writes is nan or inf, and every figure it cannot support is
// null in the JSON and "-" in the table: a run of one window of 1 ms.
TEST(CrossoverTest, ShortestRunHasNoUndefinedFigure)
{
    const sweep_type brief = run_sweep({"--repetitions=1", "--window=1"});
    for (const char *word : {"nan", "inf", "NaN", "Inf"}) {
        EXPECT_EQ(std::string::npos, brief.out.find(word)) << word;
    }
    ASSERT_TRUE(brief.document.is_object()) << brief.json.substr(0, 200);
    EXPECT_TRUE(brief.document.contains("conclusions"));
    EXPECT_EQ(std::vector<std::string>{}, undefined_figures(brief.document));
}

// The seed repeats the order of the windows; another seed gives another.
TEST(CrossoverTest, SeedRepeatsTheOrder)
{
    const std::vector<key_type> first = run_sweep({"--repetitions=2", "--window=1", "--seed=7"}).order;
    const std::vector<key_type> again = run_sweep({"--repetitions=2", "--window=1", "--seed=7"}).order;
    const std::vector<key_type> other = run_sweep({"--repetitions=2", "--window=1", "--seed=8"}).order;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_NE(std::string::npos, brief_sweep().out.find("Seed 1."));
}

// The cases with a writer or a record past the pair: each kind runs at each
// point where its record fits, the one word nowhere past 8 bytes, and below
// three processors no point with writes, there being none for the writer;
// every window's writer planned a write every 1/rate seconds of the window
// and made no more, and a row's waits are one for each write its unmarked
// windows planned; and no read of a kind that keeps reads whole was torn
// (one would have ended the run).
TEST(CrossoverTest, EveryKindRunsWithTheWriterWhereItsRecordFits)
{
    const nlohmann::json &document = brief_sweep().document;
    ASSERT_TRUE(document.contains("mixed_rows")) << brief_sweep().json.substr(0, 200);
    const bool writer = document.at("processors").get<long>() >= 3;
    long past = 0;
    long writing = 0;
    for (const nlohmann::json &row : document.at("mixed_rows")) {
        const auto kind = row.at("kind").get<std::string>();
        const long bytes = row.at("bytes").get<long>();
        const bool writes = row.at("writes_per_s").get<long>() > 0;
        std::string expected = "ran";
        if (kind == "one word" && bytes > 8) {
            expected = "does not fit";
        } else if (writes && !writer) {
            expected = "no processor for the writer";
        }
        EXPECT_EQ(expected, row.at("status").get<std::string>()) << kind << " at " << bytes << " bytes";
        if (kind != "no guard") {
            EXPECT_EQ(0, row.at("torn").get<long>()) << kind << " at " << bytes << " bytes";
        }
        past += bytes > 8 ? 1 : 0;
        writing += writes ? 1 : 0;
    }
    EXPECT_GT(past, 0);
    EXPECT_GT(writing, 0);
    long windows = 0;
    const auto case_of = [](const nlohmann::json &at) {
        return at.at("kind").get<std::string>() + " " + std::to_string(at.at("bytes").get<long>()) + " " +
               std::to_string(at.at("writes_per_s").get<long>()) + " " + std::to_string(at.at("readers").get<long>());
    };
    std::map<std::string, long> unmarked_planned;
    for (const nlohmann::json &win : document.at("mixed_windows")) {
        const auto kind = win.at("kind").get<std::string>();
        const long bytes = win.at("bytes").get<long>();
        EXPECT_FALSE(kind == "one word" && bytes > 8) << "one word ran at " << bytes << " bytes";
        const long rate = win.at("writes_per_s").get<long>();
        if (rate == 0) {
            EXPECT_TRUE(win.at("writer").is_null()) << kind;
            continue;
        }
        const long planned = std::lround(window_seconds * static_cast<double>(rate));
        EXPECT_EQ(planned, win.at("writer").at("planned").get<long>()) << kind << " at " << rate;
        EXPECT_LE(win.at("writer").at("done").get<long>(), planned) << kind << " at " << rate;
        if (win.at("marks").empty()) {
            unmarked_planned[case_of(win)] += planned;
        }
        ++windows;
    }
    EXPECT_EQ(writer, windows > 0) << windows << " windows with writes";
    // A row's waits are every unmarked window's, one for each write planned.
    for (const nlohmann::json &row : document.at("mixed_rows")) {
        if (row.at("status") == "ran" && row.at("writes_per_s").get<long>() > 0) {
            EXPECT_EQ(unmarked_planned[case_of(row)], row.at("wait_writes").get<long>()) << row;
        }
    }
}

// On one processor the sweep runs one reader, says it has no ceiling to
// derive, and ends well.
TEST(CrossoverTest, OneProcessorRunsOneReaderAndCannotJudge)
{
    const result_type run = run_program(
        "/usr/bin/taskset",
        {.args = {"-c", std::to_string(first_processor()), CROSSOVER_PROGRAM, "--repetitions=1", "--window=1"},
         .deadline = std::chrono::seconds(60)});
    EXPECT_TRUE(exited_with(run, 0)) << "status " << run.status << run.err;
    EXPECT_NE(std::string::npos, run.out.find("1 processor,")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("One reader on 1 processor: no ceiling to derive.\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("  2 ")) << run.out;
    // One reader: the holds have one column, said once.
    EXPECT_NE(std::string::npos, run.out.find("in ns, with 1 reader; within")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("with 1 reader and with 1 reader")) << run.out;
    // No processor is left for a writer.
    EXPECT_NE(std::string::npos, run.out.find(" 1000   1 no processor for the writer\n")) << run.out;
}

// A reader that shares its processor with a loop that never stops is
// switched out in nearly every window: the run says at the top and at the
// end that the machine was too busy to measure, and still ends well.
TEST(CrossoverTest, BusyMachineIsSaidSo)
{
    const std::string cpu = std::to_string(first_processor());
    // The loop ends with the shell that started it, should the test be
    // killed before the shell can stop it.
    const std::string command = "taskset -c " + cpu +
                                " sh -c 'while kill -0 $PPID 2>/dev/null; do :; done' & loop=$!; taskset -c " + cpu +
                                " \"$0\" --repetitions=1 --window=5; status=$?; kill $loop; exit $status";
    const result_type run =
        run_program("/bin/sh", {.args = {"-c", command, CROSSOVER_PROGRAM}, .deadline = std::chrono::seconds(60)});
    EXPECT_TRUE(exited_with(run, 0)) << "status " << run.status << run.err;
    const std::regex busy(R"re(^The machine was too busy to measure: \d+ of \d+ windows marked; run it with fewer )re"
                          R"re(other programs, or more --repetitions\.$)re");
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2U) << run.out;
    EXPECT_TRUE(std::regex_match(lines.front(), busy)) << lines.front();
    EXPECT_TRUE(std::regex_match(lines.back(), busy)) << lines.back();
}

// Each row's median lies between its least and its greatest, and each
// conclusion's least is no more than its greatest. Some row has figures
// wherever some window was left unmarked.
TEST(CrossoverTest, LeastIsNoMoreThanGreatest)
{
    const nlohmann::json &all = brief_sweep().document;
    ASSERT_TRUE(all.is_object());
    long seen = 0;
    for (const nlohmann::json &row : all.at("rows")) {
        const std::optional<double> rate = figure_of(row.at("reads_per_s"));
        if (!rate.has_value()) {
            continue;
        }
        EXPECT_LE(figure_of(row.at("least")).value(), *rate) << row;
        EXPECT_LE(*rate, figure_of(row.at("greatest")).value()) << row;
        ++seen;
    }
    // A retry is a window of its own: the cases with an unmarked one, at
    // any attempt, are those with rates.
    const bool unmarked = !brief_sweep().rates.empty();
    EXPECT_EQ(unmarked, seen > 0) << brief_sweep().marked_windows << " windows marked, with retries, "
                                  << brief_sweep().rates.size() << " cases unmarked once, " << seen
                                  << " rows with figures";
    for (const auto &[name, range] : all.at("conclusions").items()) {
        const std::optional<double> least = figure_of(range.at("least"));
        const std::optional<double> greatest = figure_of(range.at("greatest"));
        EXPECT_EQ(least.has_value(), greatest.has_value()) << name;
        if (least.has_value() && greatest.has_value()) {
            EXPECT_LE(*least, *greatest) << name;
        }
    }
}

// A workload's kind in its JSON, by name.
const nlohmann::json &kind_named(const nlohmann::json &all, const std::string &name)
{
    for (const nlohmann::json &kind : all.at("kinds")) {
        if (kind.at("kind") == name) {
            return kind;
        }
    }
    ADD_FAILURE() << "no kind " << name;
    static const nlohmann::json none;
    return none;
}

// A workload of one reader, or on two processors or fewer, has nothing to
// judge: the run says so and ends well. The tests that judge need three.
bool can_judge(const nlohmann::json &all)
{
    return all.is_object() && all.at("answer").at("outcome") != "nothing to judge";
}

// Whether every window of the kind, every attempt, was marked.
bool every_window_marked(const nlohmann::json &all, const std::string &kind)
{
    long windows = 0;
    for (const nlohmann::json &win : all.at("windows")) {
        if (win.at("kind") == kind) {
            ++windows;
            if (win.at("marks").empty()) {
                return false;
            }
        }
    }
    return windows > 0;
}

// What a busy machine does to a workload, said truly: the unmeasured kinds
// are those left in whose every window was marked, none of them ranked;
// status 3 comes with "too busy" and no pick, and with it at least one
// unmeasured kind that the model did not excuse, named in the text; any
// other outcome has every unmeasured kind excused. True where the run was
// too busy to answer, and the test has nothing more to judge.
bool too_busy_said(const workload_run &measured)
{
    const nlohmann::json &all = measured.document;
    const nlohmann::json &answer = all.at("answer");
    std::vector<std::string> left_out;
    for (const auto &[constraint, names] : answer.at("left_out").items()) {
        for (const nlohmann::json &name : names) {
            left_out.push_back(name);
        }
    }
    const std::vector<std::string> ranking = answer.at("ranking").get<std::vector<std::string>>();
    std::vector<std::string> unmeasured;
    long unexcused = 0;
    for (const nlohmann::json &each : answer.at("unmeasured")) {
        const std::string name = each.at("kind");
        unmeasured.push_back(name);
        EXPECT_TRUE(every_window_marked(all, name)) << name << " named unmeasured";
        EXPECT_TRUE(std::find(ranking.begin(), ranking.end(), name) == ranking.end()) << name << " ranked";
        unexcused += each.at("excused_by").is_null() ? 1 : 0;
    }
    for (const nlohmann::json &kind : all.at("kinds")) {
        const std::string name = kind.at("kind");
        const bool candidate = !kind.at("control").get<bool>() && kind.at("status") == "ran" &&
                               std::find(left_out.begin(), left_out.end(), name) == left_out.end();
        if (candidate && every_window_marked(all, name)) {
            EXPECT_TRUE(std::find(unmeasured.begin(), unmeasured.end(), name) != unmeasured.end())
                << name << " had every window marked, yet is not named unmeasured";
        }
    }
    const bool too_busy = answer.at("outcome") == "too busy";
    EXPECT_EQ(too_busy, exited_with(measured.run, 3)) << "status " << measured.run.status << measured.run.err;
    EXPECT_EQ(too_busy, unexcused > 0) << unexcused << " unmeasured kinds not excused";
    if (too_busy) {
        EXPECT_TRUE(answer.at("picks").empty());
        EXPECT_NE(std::string::npos, measured.run.out.find("\nAnswer: too busy to answer.")) << measured.run.out;
        for (const std::string &name : unmeasured) {
            EXPECT_NE(std::string::npos, measured.run.out.find(name)) << name << " not named";
        }
    }
    return too_busy;
}

// The ranking is by reads a second, fastest first, and the answer is its
// first, or every kind whose range overlaps the first's, the one whose
// writer waits least first; none that starves the writer is ranked. The
// model's ratio is the measured rate over the predicted, a miss outside
// 0.5 to 2. On a busy machine the answer may be that there is none, said
// truly.
TEST(WorkloadTest, AnswersWithTheFastestOfTheRanking)
{
    const workload_run measured = run_workload({"--repetitions=3", "--window=5", "--seed=2"});
    const nlohmann::json &all = measured.document;
    ASSERT_TRUE(all.is_object()) << measured.run.out << measured.run.err;
    EXPECT_EQ(std::vector<std::string>{}, undefined_figures(all));
    if (!can_judge(all)) {
        EXPECT_TRUE(exited_with(measured.run, 0)) << "status " << measured.run.status << measured.run.err;
        GTEST_SKIP() << "nothing to judge on " << processors_allowed() << " processors";
    }
    if (too_busy_said(measured)) {
        return;
    }
    const nlohmann::json &answer = all.at("answer");
    const std::vector<std::string> ranking = answer.at("ranking").get<std::vector<std::string>>();
    // Every kind may starve a writer on a busy machine: then none is left.
    if (ranking.empty()) {
        EXPECT_EQ("none", answer.at("outcome")) << measured.run.out;
        EXPECT_TRUE(exited_with(measured.run, 1)) << "status " << measured.run.status << measured.run.err;
        return;
    }
    EXPECT_TRUE(exited_with(measured.run, 0)) << "status " << measured.run.status << measured.run.err;
    for (std::size_t i = 1; i < ranking.size(); ++i) {
        EXPECT_GE(kind_named(all, ranking[i - 1]).at("reads_per_s").get<double>(),
                  kind_named(all, ranking[i]).at("reads_per_s").get<double>())
            << ranking[i - 1] << " before " << ranking[i];
    }
    for (const std::string &name : ranking) {
        EXPECT_FALSE(kind_named(all, name).at("starves").get<bool>()) << name;
    }
    const nlohmann::json &first = kind_named(all, ranking[0]);
    std::vector<std::string> tied;
    for (const std::string &name : ranking) {
        const nlohmann::json &kind = kind_named(all, name);
        if (first.at("least").get<double>() <= kind.at("greatest").get<double>() &&
            kind.at("least").get<double>() <= first.at("greatest").get<double>()) {
            tied.push_back(name);
        }
    }
    const nlohmann::json &picks = answer.at("picks");
    std::vector<std::string> picked;
    for (const nlohmann::json &each : picks) {
        picked.push_back(each.at("kind").get<std::string>());
    }
    for (std::size_t i = 1; i < picks.size(); ++i) {
        const std::optional<double> before = figure_of(picks[i - 1].at("wait_p99_ns"));
        const std::optional<double> after = figure_of(picks[i].at("wait_p99_ns"));
        EXPECT_TRUE(!after.has_value() || (before.has_value() && *before <= *after)) << picks;
    }
    std::string said = picked.empty() ? "" : picked[0];
    for (std::size_t i = 1; i < picked.size(); ++i) {
        said += (i + 1 == picked.size() ? " and " : ", ") + picked[i];
    }
    std::vector<std::string> sorted_tied = tied;
    std::vector<std::string> sorted_picked = picked;
    std::sort(sorted_tied.begin(), sorted_tied.end());
    std::sort(sorted_picked.begin(), sorted_picked.end());
    EXPECT_EQ(sorted_tied, sorted_picked) << measured.run.out;
    const std::string outcome = answer.at("outcome");
    EXPECT_EQ(tied.size() > 1 ? "tie" : "best", outcome) << measured.run.out;
    const std::string line = outcome == "tie" ? "Answer: a tie of " + said + ": " : "Answer: " + said + ".\n";
    EXPECT_NE(std::string::npos, measured.run.out.find(line)) << measured.run.out;
    for (const nlohmann::json &kind : all.at("kinds")) {
        const std::optional<double> rate = figure_of(kind.at("reads_per_s"));
        const std::optional<double> predicted = figure_of(kind.at("predicted_reads_per_s"));
        const std::optional<double> ratio = figure_of(kind.at("ratio"));
        EXPECT_EQ(rate.has_value() && predicted.has_value(), ratio.has_value()) << kind;
        if (ratio.has_value()) {
            EXPECT_NEAR(*rate / *predicted, *ratio, 1e-9 * *ratio) << kind;
            EXPECT_EQ(*ratio < 0.5 || *ratio > 2, kind.at("miss").get<bool>()) << kind;
        }
    }
}

// Each constraint leaves out the kinds it names, and a left-out kind is not
// ranked, however fast.
TEST(WorkloadTest, ConstraintsLeaveKindsOut)
{
    const workload_run measured = run_workload(
        {"--no-retry", "--no-copy", "--bytes=64", "--writes=0", "--repetitions=2", "--window=2", "--seed=3"});
    const nlohmann::json &all = measured.document;
    ASSERT_TRUE(all.is_object()) << measured.run.out << measured.run.err;
    if (!can_judge(all)) {
        GTEST_SKIP() << "nothing to judge on " << processors_allowed() << " processors";
    }
    // Too busy or not, the constraints leave out what they name.
    if (!too_busy_said(measured)) {
        EXPECT_TRUE(exited_with(measured.run, 0)) << "status " << measured.run.status << measured.run.err;
    }
    const nlohmann::json &left = all.at("answer").at("left_out");
    EXPECT_EQ(std::vector<std::string>{"seqlock"}, left.at("no_retry").get<std::vector<std::string>>());
    EXPECT_EQ(std::vector<std::string>{"one word"}, left.at("bytes").get<std::vector<std::string>>());
    // Under ThreadSanitizer the copying kinds are not built: those that are
    // are left out, and no other.
    std::vector<std::string> built;
    for (const nlohmann::json &kind : all.at("kinds")) {
        const std::string name = kind.at("kind");
        if (name == "rcu" || name == "atomic shared_ptr") {
            built.push_back(name);
        }
    }
    EXPECT_EQ(built, left.at("no_copy").get<std::vector<std::string>>());
    const std::vector<std::string> ranking = all.at("answer").at("ranking").get<std::vector<std::string>>();
    for (const char *name : {"seqlock", "one word", "rcu", "atomic shared_ptr", "no guard"}) {
        EXPECT_EQ(ranking.end(), std::find(ranking.begin(), ranking.end(), name)) << name;
    }
    EXPECT_NE(std::string::npos,
              measured.run.out.find("Left out by --no-retry, its readers making reads again: seqlock.\n"))
        << measured.run.out;
}

// Where the constraints leave no kind, the answer says so and the run ends
// with status 4: every writer waits longer than a nanosecond. A kind with
// every window marked has no wait known, so is not left out: on a busy
// machine it is unmeasured, and the run too busy to answer.
TEST(WorkloadTest, NoKindLeftEndsWithStatusFour)
{
    const workload_run measured = run_workload({"--max-wait=1ns", "--repetitions=2", "--window=2", "--seed=4"});
    const nlohmann::json &all = measured.document;
    ASSERT_TRUE(all.is_object()) << measured.run.out << measured.run.err;
    if (!can_judge(all)) {
        GTEST_SKIP() << "nothing to judge on " << processors_allowed() << " processors";
    }
    if (too_busy_said(measured)) {
        return;
    }
    EXPECT_TRUE(exited_with(measured.run, 4)) << "status " << measured.run.status << measured.run.err;
    EXPECT_EQ("none", all.at("answer").at("outcome"));
    EXPECT_TRUE(all.at("answer").at("ranking").empty());
    EXPECT_NE(std::string::npos, measured.run.out.find("\nAnswer: none.")) << measured.run.out;
}

// One reader on one processor reads alone under every guard: nothing to
// judge, said so, with status 0 and the workload in the JSON, the writers
// with it; for several, no processor for each of them. One reader asked
// for fills the room there is, and is taken.
TEST(WorkloadTest, OneProcessorHasNothingToJudge)
{
    struct alone_case {
        std::vector<std::string> args;
        long writers;
    };
    for (const alone_case &c :
         {alone_case{{"--writers=1"}, 1}, alone_case{{"--writers=3"}, 3}, alone_case{{"--readers=1"}, 1}}) {
        const std::string given = c.args.front();
        const workload_run measured = run_workload(c.args, first_processor());
        EXPECT_TRUE(exited_with(measured.run, 0)) << given << " status " << measured.run.status << measured.run.err;
        const std::string said = c.writers == 1 ? "\nNothing to judge: one reader, and no processor for a writer "
                                                : "\nNothing to judge: one reader, and no processor for each writer ";
        EXPECT_NE(std::string::npos, measured.run.out.find(said)) << given << measured.run.out;
        const nlohmann::json &all = measured.document;
        ASSERT_TRUE(all.is_object()) << given;
        EXPECT_EQ("nothing to judge", all.at("answer").at("outcome")) << given;
        EXPECT_EQ(1, all.at("workload").at("readers")) << given;
        EXPECT_EQ(c.writers, all.at("workload").at("writers")) << given;
    }
}

struct refused_case {
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const refused_case &refused, std::ostream *os)
{
    for (const std::string &arg : refused.args) {
        *os << arg << " ";
    }
}

class CrossoverRefusesTest : public ::testing::TestWithParam<refused_case> {};

// What each refusal says is valid, after the argument.
std::string window_valid()
{
    return ": a number of ms 1 to 1000, as 2.5, or a TIME 1ms to 1000ms, as 2500us";
}
std::string seed_valid()
{
    return ": a whole number 0 to " + std::to_string(LONG_MAX);
}
std::string writes_valid()
{
    return ": whole numbers 0 to 1000000, up to 16, none twice";
}
std::string bytes_valid()
{
    return ": a whole number 1 to 1048576, or with k or M; up to 16, none twice";
}
std::string hold_valid()
{
    return ": 0, or a TIME 1ns to 10ms, as 1.5us: a number, then ns, us or ms, in whole ns";
}
std::string metric_valid()
{
    return ": an extended regular expression with a group, as '([0-9.]+) digests/s'";
}
std::string timeout_valid()
{
    return ": a number of seconds 0.001 to 3600, as 2.5 or 2.5s, or a TIME, as 2500ms";
}
std::string wait_valid()
{
    return ": a TIME 1ns to 1000ms, as 1.5us: a number, then ns, us or ms, in whole ns";
}

// The companions' command line: the GNU C library's words under the
// program's own name, and where to read on, with status 2.
TEST_P(CrossoverRefusesTest, OneLineAndStatusTwo)
{
    const result_type run = run_program(CROSSOVER_PROGRAM, {.args = GetParam().args, .name = "crossover"});
    EXPECT_TRUE(exited_with(run, 2)) << "status " << run.status;
    EXPECT_EQ(GetParam().err + "\nTry 'crossover --help' for more information.\n", run.err);
    EXPECT_EQ("", run.out);
}

// The lists' cases end in --help, so that a list wrongly taken prints the
// help rather than start a sweep.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CrossoverRefusesTest,
    ::testing::Values(
        refused_case{{"-xy"}, "crossover: invalid option -- 'x'"},
        refused_case{{"--window"}, "crossover: option '--window' requires an argument"},
        refused_case{{"--help=x"}, "crossover: option '--help' doesn't allow an argument"},
        refused_case{{"--frobnicate"}, "crossover: unrecognized option '--frobnicate'"},
        refused_case{{"--window=0"}, "crossover: invalid window: '0'" + window_valid()},
        refused_case{{"--window=1001"}, "crossover: invalid window: '1001'" + window_valid()},
        refused_case{{"--window=0.5"}, "crossover: invalid window: '0.5'" + window_valid()},
        refused_case{{"--window=2s"}, "crossover: invalid window: '2s'" + window_valid()},
        refused_case{{"--repetitions=51"}, "crossover: invalid number of repetitions: '51': a whole number 1 to 50"},
        refused_case{{"--retries=11"}, "crossover: invalid number of retries: '11': a whole number 0 to 10"},
        refused_case{{"--retries=-1"}, "crossover: invalid number of retries: '-1': a whole number 0 to 10"},
        refused_case{{"--seed=-1"}, "crossover: invalid seed: '-1'" + seed_valid()},
        refused_case{{"--seed=-0"}, "crossover: invalid seed: '-0'" + seed_valid()},
        refused_case{{"extra"}, "crossover: extra operand 'extra'"},
        refused_case{{"--writes=abc", "--help"}, "crossover: invalid writes: 'abc'" + writes_valid()},
        refused_case{{"--writes=", "--help"}, "crossover: invalid writes: ''" + writes_valid()},
        refused_case{{"--writes=1e3", "--help"}, "crossover: invalid writes: '1e3'" + writes_valid()},
        refused_case{{"--writes=1000001", "--help"}, "crossover: invalid writes: '1000001'" + writes_valid()},
        refused_case{{"--writes=-1", "--help"}, "crossover: invalid writes: '-1'" + writes_valid()},
        refused_case{{"--writes=0,1000,0", "--help"}, "crossover: invalid writes: '0,1000,0'" + writes_valid()},
        refused_case{{"--writes=1000,", "--help"}, "crossover: invalid writes: '1000,'" + writes_valid()},
        refused_case{{"--writes=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "--help"},
                     "crossover: invalid writes: '1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17'" + writes_valid()},
        refused_case{{"--writers=0", "--help"}, "crossover: invalid number of writers: '0': a whole number 1 to 64"},
        refused_case{{"--writers=65", "--help"}, "crossover: invalid number of writers: '65': a whole number 1 to 64"},
        refused_case{{"--writers=two", "--help"},
                     "crossover: invalid number of writers: 'two': a whole number 1 to 64"},
        refused_case{{"--bytes=4kb", "--help"}, "crossover: invalid bytes: '4kb'" + bytes_valid()},
        refused_case{{"--bytes=1.5k", "--help"}, "crossover: invalid bytes: '1.5k'" + bytes_valid()},
        refused_case{{"--bytes=8,4K", "--help"}, "crossover: invalid bytes: '8,4K'" + bytes_valid()},
        refused_case{{"--bytes=0", "--help"}, "crossover: invalid bytes: '0'" + bytes_valid()},
        refused_case{{"--bytes=1048577", "--help"}, "crossover: invalid bytes: '1048577'" + bytes_valid()},
        refused_case{{"--bytes=2M", "--help"}, "crossover: invalid bytes: '2M'" + bytes_valid()},
        refused_case{{"--bytes=64,64", "--help"}, "crossover: invalid bytes: '64,64'" + bytes_valid()},
        refused_case{{"--bytes=1k,1024", "--help"}, "crossover: invalid bytes: '1k,1024'" + bytes_valid()},
        refused_case{{"--bytes=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "--help"},
                     "crossover: invalid bytes: '1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17'" + bytes_valid()},
        refused_case{{"--bytes=", "--help"}, "crossover: invalid bytes: ''" + bytes_valid()},
        refused_case{{"--bytes", "x8", "--help"}, "crossover: invalid bytes: 'x8'" + bytes_valid()},
        refused_case{{"--workload", "--hold=fast", "--help"}, "crossover: invalid hold: 'fast'" + hold_valid()},
        refused_case{{"--workload", "--hold=2", "--help"}, "crossover: invalid hold: '2'" + hold_valid()},
        refused_case{{"--workload", "--hold=-1us", "--help"}, "crossover: invalid hold: '-1us'" + hold_valid()},
        refused_case{{"--workload", "--hold=11ms", "--help"}, "crossover: invalid hold: '11ms'" + hold_valid()},
        refused_case{{"--workload", "--hold=10.5ms", "--help"}, "crossover: invalid hold: '10.5ms'" + hold_valid()},
        refused_case{{"--workload", "--hold=1.5ns", "--help"}, "crossover: invalid hold: '1.5ns'" + hold_valid()},
        refused_case{{"--workload", "--hold=1s", "--help"}, "crossover: invalid hold: '1s'" + hold_valid()},
        refused_case{{"--workload", "--readers=0", "--help"},
                     "crossover: invalid number of readers: '0': a whole number 1 to 255"},
        refused_case{{"--workload", "--readers=x", "--help"},
                     "crossover: invalid number of readers: 'x': a whole number 1 to 255"},
        refused_case{{"--workload", "--max-wait=-1", "--help"}, "crossover: invalid maximum wait: '-1'" + wait_valid()},
        refused_case{{"--workload", "--max-wait=0us", "--help"},
                     "crossover: invalid maximum wait: '0us'" + wait_valid()},
        refused_case{{"--workload", "--max-wait=0.0001us", "--help"},
                     "crossover: invalid maximum wait: '0.0001us'" + wait_valid()},
        refused_case{{"--workload", "--no-retry=yes"}, "crossover: option '--no-retry' doesn't allow an argument"},
        // Refused once every option is read: no --help to fall back on.
        refused_case{{"--hold=2us"}, "crossover: an option of a workload's, without --workload: '--hold'"},
        refused_case{{"--no-copy"}, "crossover: an option of a workload's, without --workload: '--no-copy'"},
        refused_case{{"--workload", "--writes=0,1000"}, "crossover: one rate for a workload, not a list: '--writes'"},
        refused_case{{"--bytes=8,64", "--workload"}, "crossover: one size for a workload, not a list: '--bytes'"},
        // Tried before the run: the sweep these would start outlasts the deadline.
        refused_case{{"--out=/nonexistent/sweep.json"},
                     "crossover: cannot write --out (No such file or directory): '/nonexistent/sweep.json'"},
        refused_case{{"--out=/"}, "crossover: cannot write --out (Is a directory): '/'"},
        refused_case{{"--workload", "--between=fast", "--help"},
                     "crossover: invalid time between: 'fast'" + hold_valid()},
        refused_case{{"--workload", "--between=11ms", "--help"},
                     "crossover: invalid time between: '11ms'" + hold_valid()},
        refused_case{{"--between=2us"}, "crossover: an option of a workload's, without --workload: '--between'"},
        // A program's options: their values first, then the command.
        refused_case{{"--program", "--metric=[0-9", "--help"}, "crossover: invalid metric: '[0-9'" + metric_valid()},
        refused_case{{"--program", "--metric=[0-9]+", "--help"},
                     "crossover: invalid metric: '[0-9]+'" + metric_valid()},
        refused_case{{"--program", "--timeout=0", "--help"}, "crossover: invalid timeout: '0'" + timeout_valid()},
        refused_case{{"--program", "--timeout=2h", "--help"}, "crossover: invalid timeout: '2h'" + timeout_valid()},
        refused_case{{"--program", "--timeout=3601", "--help"}, "crossover: invalid timeout: '3601'" + timeout_valid()},
        refused_case{{"--program", "--same-output=yes"}, "crossover: option '--same-output' doesn't allow an argument"},
        refused_case{{"--metric=(x)"}, "crossover: an option of a program's, without --program: '--metric'"},
        refused_case{{"--timeout=1s", "--same-output"},
                     "crossover: an option of a program's, without --program: '--timeout'"},
        refused_case{{"--program"}, "crossover: a COMMAND to run is needed after '--'"},
        refused_case{{"--program", "--"}, "crossover: a COMMAND to run is needed after '--'"},
        refused_case{{"--program", "true"}, "crossover: a COMMAND to run is needed after '--'"},
        refused_case{{"--program", "--workload", "--", "true"},
                     "crossover: one at a time, --program or a workload's option: '--workload'"},
        refused_case{{"--program", "--out=x.json", "--", "true"},
                     "crossover: an option --program does not take: '--out'"},
        refused_case{{"--program", "--hold=1us", "--", "true"},
                     "crossover: one at a time, --program or a workload's option: '--hold'"}));

// Lists at their bounds are taken: the --help after them is reached, and
// with it status 0, where a refused list would have stopped at status 2.
TEST(CrossoverListsTest, ListsAtTheirBoundsAreTaken)
{
    const result_type run =
        run_program(CROSSOVER_PROGRAM, {.args = {"--writes=1000000,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14", "--bytes",
                                                 "1M,1,2,3,4,5,6,7,8,9,10,200,4k,1KiB,64,1048575", "--help"},
                                        .name = "crossover"});
    EXPECT_TRUE(exited_with(run, 0)) << "status " << run.status << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0U, run.out.find("Usage: crossover ")) << run.out;
}

// A workload's readers past the room the processors leave, one writer's
// and the coordinator's, are refused once the processors are known: after
// --out is tried, and the file made to try it is not left behind.
TEST(CrossoverListsTest, ReadersPastTheRoomAreRefused)
{
    const long room = std::max(processors_allowed() - 2, 1L);
    if (room + 1 > 255) {
        GTEST_SKIP() << "every count of readers taken fits " << processors_allowed() << " processors";
    }
    std::string folder = testing::TempDir() + "crossover_refused.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder.data())) << folder;
    const std::string json = folder + "/workload.json";
    const std::string many = std::to_string(room + 1);
    const result_type run = run_program(
        CROSSOVER_PROGRAM, {.args = {"--workload", "--readers=" + many, "--out=" + json}, .name = "crossover"});
    EXPECT_TRUE(exited_with(run, 2)) << "status " << run.status << run.err;
    EXPECT_EQ("crossover: more readers than the processors leave room for: '" + many + "': a whole number 1 to " +
                  std::to_string(room) + "\nTry 'crossover --help' for more information.\n",
              run.err);
    EXPECT_FALSE(std::filesystem::exists(json)) << json;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    EXPECT_FALSE(error) << folder << ": " << error.message();
}

// A file that takes the run's output but fails at its end loses nothing
// printed: the text is out first, then the failure, with status 1.
TEST(CrossoverListsTest, OutFailingAtTheEndLosesNoText)
{
    for (const auto &[args, printed] :
         {std::pair{std::vector<std::string>{"--repetitions=1", "--window=1"}, "Reads of the pair a second"},
          std::pair{std::vector<std::string>{"--workload", "--repetitions=1", "--window=1"},
                    "Which guard for this workload"}}) {
        std::vector<std::string> all = args;
        all.emplace_back("--out=/dev/full");
        const result_type run = run_program(CROSSOVER_PROGRAM, {.args = all, .deadline = std::chrono::seconds(60)});
        EXPECT_TRUE(exited_with(run, 1)) << args.front() << " status " << run.status << run.err;
        EXPECT_EQ("crossover: /dev/full: No space left on device\n", run.err) << args.front();
        EXPECT_NE(std::string::npos, run.out.find(printed)) << args.front() << run.out;
    }
}

// A workload's times at their bounds, and a hold of 0 alone, are taken.
TEST(CrossoverListsTest, WorkloadTimesAtTheirBoundsAreTaken)
{
    for (const char *hold : {"--hold=0", "--hold=0ns", "--hold=10ms", "--hold=1.5us", "--hold=0.001ms"}) {
        const result_type run = run_program(
            CROSSOVER_PROGRAM, {.args = {"--workload", hold, "--between=0", "--between=10ms", "--between=2.5us",
                                         "--max-wait=1ns", "--max-wait=1000ms", "--max-wait=0.5us", "--readers=1",
                                         "--writes=0", "--bytes=1MiB", "--window=2.5", "--window=1000ms", "--help"},
                                .name = "crossover"});
        EXPECT_TRUE(exited_with(run, 0)) << hold << " status " << run.status << run.err;
        EXPECT_EQ("", run.err) << hold;
    }
}

struct fault_case {
    const char *name;
    const char *fault; // APPLE_FAULT's setting
    int signal;        // the signal it must end by, or 0 for status 1
    const char *err;   // the one line on stderr, as a regular expression
};

void PrintTo(const fault_case &fault, std::ostream *os)
{
    *os << fault.name;
}

class CrossoverFaultTest : public ::testing::TestWithParam<fault_case> {};

// A call that fails stops the run: one line naming it, then status 1, or the
// abort where a hold failed or a release left its hold taken; never a table,
// and never readers left running or waiting for good.
TEST_P(CrossoverFaultTest, OneLineAndNoTable)
{
    const fault_case &fault = GetParam();
    const result_type run =
        run_program(CROSSOVER_PROGRAM,
                    {.args = {"--repetitions=1", "--window=1"},
                     .env = {"LD_PRELOAD=" + std::string(APPLE_FAULTS), std::string("APPLE_FAULT=") + fault.fault},
                     .deadline = std::chrono::seconds(60)});
    if (fault.signal == 0) {
        EXPECT_TRUE(exited_with(run, 1)) << "status " << run.status << run.err;
    } else {
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == fault.signal) << "status " << run.status;
    }
    EXPECT_TRUE(std::regex_match(run.err, std::regex(std::string("crossover: ") + fault.err + "\n"))) << run.err;
    EXPECT_EQ("", run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CrossoverFaultTest,
    ::testing::Values(
        fault_case{"ThreadStart", "pthread_create:1", 0, "pthread_create: Resource temporarily unavailable"},
        fault_case{"Join", "pthread_join:1", 0, "pthread_join: Invalid argument"},
        fault_case{"MeetingPointLock", "pthread_mutex_lock:1", 0, "pthread_mutex_lock: Resource deadlock avoided"},
        fault_case{"MeetingPointWait", "pthread_cond_wait:1", 0, "pthread_cond_wait: Operation not permitted"},
        fault_case{"ReadHold", "pthread_rwlock_rdlock:3", SIGABRT,
                   "(pthread_rwlock_rdlock|std::shared(_timed)?_mutex::lock_shared): Resource deadlock avoided"},
        // Which kind makes the third release is the shuffle's. A pthread
        // kind's unlock says it failed. The standard library's says nothing:
        // a write hold left taken is found by the writer's own check, a read
        // hold by the next idle check.
        fault_case{"Release", "pthread_rwlock_unlock:3", SIGABRT,
                   "(pthread_rwlock_unlock: Operation not permitted|std::shared(_timed)?_mutex::unlock left the hold "
                   "taken: Device or resource busy|shared(_timed)?_mutex: a hold left taken after every release: "
                   "Device or resource busy)"}),
    [](const ::testing::TestParamInfo<fault_case> &param) { return std::string(param.param.name); });

} // namespace
