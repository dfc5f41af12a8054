// How fast the crossover sweep read, judged against what the lock and the
// machine allow: true only on processors that nothing else uses, so these
// checks carry the label timing and run apart from the default suite
// (cmake --workflow --preset timing). A check that finds no unmarked window
// to judge fails: on an idle machine there is always one.

#include "tests/run_program.hpp"
#include "tests/sweep_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *too_busy = "the machine was too busy to measure: ";

// How far a measured hold may be from its nominal length.
constexpr double hold_tolerance = 0.15;

// A hold's length as the sweep measured it, by key; nothing where no
// unmarked window measured it. The hold must be in the JSON.
std::optional<double> hold_measured(const nlohmann::json &document, long nominal_ns, const char *key)
{
    for (const nlohmann::json &hold : document.at("holds")) {
        if (hold.at("nominal_ns").get<long>() == nominal_ns) {
            return figure_of(hold.at(key));
        }
    }
    ADD_FAILURE() << "no hold of " << nominal_ns << " ns in the JSON";
    return std::nullopt;
}

// 100 us a read, as the sweep measured it: one reader, or a mutex's readers
// together, begin at most one read each hold, and one more each in a
// window; an unmarked reader of a kind whose readers never sleep ran for
// 90 % of the window or more, so it made at least 85 % of 90 % of the reads
// the hold allows. A mutex's lone reader is not marked for running short,
// since its kind's readers may sleep.
TEST(CrossoverTiming, LongHoldsReadNoFasterThanTheyCan)
{
    const sweep_type &all = sweep();
    const std::optional<double> measured = hold_measured(all.document, 100'000, "measured_ns");
    if (!measured.has_value()) {
        FAIL() << too_busy << "no unmarked window measured the 100 us hold";
    }
    const double hold_ns = measured.value();
    ASSERT_GT(hold_ns, 0);
    long judged = 0;
    for (const auto &[key, row] : all.rows) {
        const auto &[kind, hold, readers] = key;
        if (hold != 100'000 || !row.rate.has_value()) {
            continue;
        }
        if (readers == 1 || kind == "mutex") {
            const double most = 1e9 / hold_ns + static_cast<double>(readers) / window_seconds;
            EXPECT_LE(*row.rate, most) << kind << ", " << readers << " readers";
            ++judged;
        }
        if (readers == 1 && kind != "mutex") {
            EXPECT_GE(*row.rate, 0.85 * 0.9e9 / hold_ns) << kind << ": an unmarked reader ran for most of it";
        }
    }
    EXPECT_GT(judged, 0) << too_busy << "no row of the 100 us hold had an unmarked window";
}

// Each hold as the sweep measured it, with one reader and with the most, is
// within 15 % of its nominal length.
TEST(CrossoverTiming, HoldsAreTheirNominalLength)
{
    if (APPLE_INSTRUMENTED != 0) {
        GTEST_SKIP() << "a sanitizer's instrumentation, not the lock, sets the times of this build's reads";
    }
    const nlohmann::json &document = sweep().document;
    for (const long nominal : {100L, 1'000L, 10'000L, 100'000L}) {
        for (const char *key : {"measured_ns", "measured_ns_most_readers"}) {
            const std::optional<double> measured = hold_measured(document, nominal, key);
            if (!measured.has_value()) {
                ADD_FAILURE() << too_busy << "no unmarked window measured the " << nominal << " ns hold";
                continue;
            }
            EXPECT_NEAR(static_cast<double>(nominal), measured.value(), hold_tolerance * static_cast<double>(nominal))
                << key << ", " << nominal << " ns";
        }
    }
}

// The measured read is the kind's own code inlined: no guard reads at 0.4 or
// more of a bare loop of the two loads, and one word at 2/3 or more of no
// guard. Judged on the best repetition of those whose windows were unmarked:
// what the marks cannot see (a busy sibling hyperthread, a change of clock
// speed) only ever slows a window, while a read that is not inlined costs
// several times the instructions in every one. The bare loop, the same
// code, ran at 1.3e9 loops a second in some windows and 3e9 in others on
// the machine it was judged on; against its fast ones an inlined read's
// best was 0.47, and one made out of line, 0.34.
TEST(CrossoverTiming, ReadsAreInlined)
{
    if (APPLE_INSTRUMENTED != 0) {
        GTEST_SKIP() << "a sanitizer's instrumentation, not the lock, sets the times of this build's reads";
    }
    const nlohmann::json &conclusions = sweep().document.at("conclusions");
    struct judged_ratio {
        const char *key;
        double least; // the best repetition's ratio at least
    };
    for (const judged_ratio &each :
         {judged_ratio{"no_guard_over_bare_loop", 0.4}, judged_ratio{"one_word_over_no_guard_one_reader", 2.0 / 3},
          judged_ratio{"one_word_over_no_guard_most_readers", 2.0 / 3}}) {
        const std::optional<double> greatest = figure_of(conclusions.at(each.key).at("greatest"));
        if (!greatest.has_value()) {
            ADD_FAILURE() << too_busy << "no repetition had the windows of " << each.key << " unmarked";
            continue;
        }
        EXPECT_GE(greatest.value(), each.least) << each.key;
    }
}

// Pinned to one processor that nothing else uses, the one reader and the
// sweep's own threads take turns without being switched out mid-window: at
// most one window in ten is marked.
TEST(CrossoverTiming, OneProcessorMarksAtMostOneWindowInTen)
{
    const sweep_type pinned = run_sweep({"--repetitions=10", "--window=5", "--retries=0"}, first_processor());
    long windows = 0;
    for (const auto &[key, count] : pinned.windows) {
        windows += count;
    }
    ASSERT_GT(windows, 0) << pinned.out;
    EXPECT_LE(pinned.marked_windows * 10, windows) << pinned.marked_windows << " of " << windows << " windows marked\n"
                                                   << pinned.out;
}

// RCU's readers write nothing that another reader reads, so at 1 KiB and
// more, with the most readers and no writes, they read at 2/3 of no guard
// or more, in the same run.
TEST(CrossoverTiming, RcuReadsNearNoGuardPastAKibibyte)
{
    const nlohmann::json &document = sweep().document;
    long rows = 0;
    long most = 0;
    for (const nlohmann::json &row : document.at("mixed_rows")) {
        most = std::max(most, row.at("readers").get<long>());
    }
    for (const nlohmann::json &row : document.at("mixed_rows")) {
        const long bytes = row.at("bytes").get<long>();
        if (row.at("kind") != "rcu" || bytes < 1'024 || row.at("writes_per_s").get<long>() != 0 ||
            row.at("readers").get<long>() != most) {
            continue;
        }
        ++rows;
        const std::optional<double> over = figure_of(row.at("vs_no_guard"));
        if (!over.has_value()) {
            ADD_FAILURE() << too_busy << "no repetition had RCU and no guard unmarked at " << bytes << " bytes";
            continue;
        }
        EXPECT_GE(over.value(), 2.0 / 3) << bytes << " bytes";
    }
    if (rows == 0) {
        GTEST_SKIP() << "this build has no RCU kind";
    }
}

// The default sweep, every case and repetition of it, takes at most three
// minutes on 15 processors.
TEST(CrossoverTiming, DefaultSweepTakesAtMostThreeMinutes)
{
    // More processors, more reader counts and so more cases: the budget is
    // for 15 or fewer.
    if (sweep().document.at("processors").get<long>() > 15) {
        GTEST_SKIP() << "the budget is for 15 processors or fewer";
    }
    const auto began = std::chrono::steady_clock::now();
    const result_type run = run_program(CROSSOVER_PROGRAM, {.deadline = std::chrono::seconds(240)});
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    EXPECT_TRUE(exited_with(run, 0)) << "status " << run.status << run.err;
    EXPECT_LE(took.count(), 180);
}

// A workload, the model's measurements of the machine and every kind at it
// with the defaults, takes at most 30 seconds on 15 processors.
TEST(CrossoverTiming, WorkloadTakesAtMostThirtySeconds)
{
    if (processors_allowed() > 15) {
        GTEST_SKIP() << "the budget is for 15 processors or fewer";
    }
    const auto began = std::chrono::steady_clock::now();
    const result_type run =
        run_program(CROSSOVER_PROGRAM, {.args = {"--workload"}, .deadline = std::chrono::seconds(60)});
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    EXPECT_TRUE(exited_with(run, 0)) << "status " << run.status << run.err;
    EXPECT_LE(took.count(), 30);
}

// The kinds a workload's answer names: the best, or those tied.
std::vector<std::string> picked(const nlohmann::json &all)
{
    std::vector<std::string> names;
    for (const nlohmann::json &pick : all.at("answer").at("picks")) {
        names.push_back(pick.at("kind").get<std::string>());
    }
    return names;
}

// The same workload with three seeds gives the same answer, or a tie that
// takes it in: every two runs name a kind in common.
TEST(CrossoverTiming, ThreeSeedsGiveTheSameAnswerOrATie)
{
    std::vector<std::vector<std::string>> answers;
    for (const char *seed : {"--seed=1", "--seed=2", "--seed=3"}) {
        const workload_run measured = run_workload({seed});
        ASSERT_TRUE(measured.document.is_object()) << measured.run.out << measured.run.err;
        if (measured.document.at("answer").at("outcome") == "nothing to judge") {
            GTEST_SKIP() << "nothing to judge on " << processors_allowed() << " processors";
        }
        if (measured.document.at("too_busy").get<bool>()) {
            ADD_FAILURE() << too_busy << seed;
        }
        answers.push_back(picked(measured.document));
        EXPECT_FALSE(answers.back().empty()) << seed << "\n" << measured.run.out;
    }
    for (std::size_t a = 0; a < answers.size(); ++a) {
        for (std::size_t b = a + 1; b < answers.size(); ++b) {
            const bool shared = std::any_of(answers[a].begin(), answers[a].end(), [&](const std::string &name) {
                return std::find(answers[b].begin(), answers[b].end(), name) != answers[b].end();
            });
            EXPECT_TRUE(shared) << "seed " << a + 1 << ": " << testing::PrintToString(answers[a]) << ", seed " << b + 1
                                << ": " << testing::PrintToString(answers[b]);
        }
    }
}

} // namespace
