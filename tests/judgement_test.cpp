// One workload judged from its windows: each kind's row, its prediction at
// the machine's costs there, its check against the control, and the answer.

#include "companions/crossover/judge/judgement.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr kind_info no_guard{
    .name = "no guard", .control = true, .steps = {.change = shared_change::none, .atomics = 0}};
constexpr kind_info mutex{.name = "mutex", .mutex = true, .steps = {.exclusive = true}};
constexpr kind_info one_word{
    .name = "one word", .most_bytes = 8, .steps = {.change = shared_change::none, .atomics = 0}};

// Two readers, each read the sum alone on the pair, no writes; windows of a
// second, so that reads are reads a second.
sweep_data workload_of(const std::vector<std::vector<std::uint64_t>> &reads)
{
    sweep_data data;
    data.kinds = {no_guard, mutex, one_word};
    data.repetitions = 2;
    data.window_ns = 1'000'000'000;
    data.processors = 4;
    data.points = {mix_point{.writes_per_second = 0, .bytes = 8, .readers = 2, .hold_ns = 0}};
    for (long rep = 0; rep < 2; ++rep) {
        for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
            window_record win;
            win.repetition = rep;
            win.kind = kind;
            win.point = 0;
            for (int reader = 0; reader < 2; ++reader) {
                win.readers.push_back({.reads = reads[kind][static_cast<std::size_t>(rep)] / 2,
                                       .cpu_ns = data.window_ns,
                                       .involuntary = 0,
                                       .retries = 0,
                                       .torn = 0});
            }
            data.mixed.push_back(win);
        }
    }
    return data;
}

// The machine: the pair read in 4 ns, the shared line at 50 ns a read for
// the two readers.
model_machine machine()
{
    model_machine costs{.transfer_ns = {250, true},
                        .atomic_ns = {5, true},
                        .barrier_ns = {20, true},
                        .loop_ns = {},
                        .wake_ns = {},
                        .reads = {{.bytes = 8, .read_ns = {4, true}}},
                        .lines = {{.hold_ns = 0, .readers = 2, .exchange_ns = {50, true}, .add_ns = {30, true}}}};
    return costs;
}

TEST(JudgementTest, PredictsChecksAndAnswersFromTheWorkloadsRows)
{
    // No guard 5e8 (2 ns a read), the mutex 2e7 and 1.6e7, one word 4e8.
    const sweep_data data =
        workload_of({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    const judgement judged = judge(data, analyse(data), machine(), constraints{});
    ASSERT_EQ(3U, judged.kinds.size());
    EXPECT_EQ(2, judged.at.readers);
    EXPECT_DOUBLE_EQ(4, judged.costs.read_ns.value);
    EXPECT_DOUBLE_EQ(50, judged.costs.exchange_ns.value);
    // The mutex: the line's 50 ns and the read's 4, and a transfer after
    // 4 / 50 of the reads: 74 ns, against 1.8e7 measured.
    EXPECT_DOUBLE_EQ(1e9 / 74, judged.kinds[1].predicted.rate.value);
    EXPECT_DOUBLE_EQ(1.8e7 / (1e9 / 74), judged.kinds[1].check.ratio.value);
    EXPECT_FALSE(judged.kinds[1].check.miss);
    // One word: the read's 4 ns for two readers, 5e8 predicted.
    EXPECT_DOUBLE_EQ(5e8, judged.kinds[2].predicted.rate.value);
    EXPECT_EQ(answer_outcome::best, judged.result.result);
    ASSERT_EQ(1U, judged.result.picks.size());
    EXPECT_EQ(2U, judged.result.picks[0].kind);
    EXPECT_DOUBLE_EQ(20, judged.result.picks[0].cost.lost_percent.value);
    // Each kind's place in the ranking beside it; the control is never ranked.
    EXPECT_EQ(std::optional<std::size_t>{0}, judged.kinds[2].place);
    EXPECT_EQ(std::optional<std::size_t>{1}, judged.kinds[1].place);
    EXPECT_EQ(std::nullopt, judged.kinds[0].place);
}

// Past 8 bytes one word does not fit: no row to rank, and left out by the size.
TEST(JudgementTest, AKindThatDoesNotFitIsLeftOut)
{
    sweep_data data = workload_of({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    data.points[0].bytes = 64;
    model_machine costs = machine();
    costs.reads = {{.bytes = 64, .read_ns = {16, true}}};
    constraints asked;
    asked.bytes = 64;
    const judgement judged = judge(data, analyse(data), costs, asked);
    EXPECT_FALSE(judged.kinds[2].for_answer.median.known);
    EXPECT_EQ(std::vector<std::string>{"one word"}, judged.result.left.does_not_fit);
    EXPECT_EQ(1U, judged.result.picks.at(0).kind);
}

// Every window of the mutex waited to run: it is unmeasured, and judged by
// its prediction, 1e9 / 74 reads a second, twice which is below one word's
// 4e8: excused by the model, and one word is the answer. Every window of
// one word marked, and nothing measured is left to be below: too busy.
TEST(JudgementTest, AnUnmeasuredKindIsJudgedByItsPrediction)
{
    for (const auto &[kind, said] :
         {std::pair{std::size_t{1}, answer_outcome::best}, std::pair{std::size_t{2}, answer_outcome::too_busy}}) {
        sweep_data data =
            workload_of({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
        for (window_record &win : data.mixed) {
            if (win.kind == 1 || win.kind == kind) {
                win.readers.front().wait_ns = data.window_ns / 2;
            }
        }
        const judgement judged = judge(data, analyse(data), machine(), constraints{});
        EXPECT_EQ(said, judged.result.result) << kind;
        ASSERT_FALSE(judged.result.unmeasured.empty()) << kind;
        EXPECT_EQ(1U, judged.result.unmeasured.front().kind);
        EXPECT_DOUBLE_EQ(2e9 / 74, judged.result.unmeasured.front().most_rate.value);
        EXPECT_EQ(said == answer_outcome::best ? excuse::model : excuse::none,
                  judged.result.unmeasured.front().excused);
    }
}

// The mutex read nothing in any window: a ratio of 0 to its prediction, a
// miss, and no less a ratio than any other kind's.
TEST(JudgementTest, AKindThatReadNothingHasARatioOfZero)
{
    const sweep_data data = workload_of({{500'000'000, 500'000'000}, {0, 0}, {400'000'000, 400'000'000}});
    const judgement judged = judge(data, analyse(data), machine(), constraints{});
    ASSERT_TRUE(judged.kinds[1].for_answer.median.known);
    EXPECT_EQ(0, judged.kinds[1].for_answer.median.value);
    ASSERT_TRUE(judged.kinds[1].check.ratio.known);
    EXPECT_EQ(0, judged.kinds[1].check.ratio.value);
    EXPECT_TRUE(judged.kinds[1].check.miss);
}

// A workload of 64 bytes at 1,000 writes a second, two readers, three
// repetitions of a second: no guard at 5e8 reads a second, the mutex at
// 2e7, 1.6e7 and 1.8e7, one word too narrow to run. The mutex's writer
// waited 100, 200 and 9,000 ns in the first window, 150, 300 and 400 in
// the second, 120, 250 and 50,000 in the third: pooled, the median 250
// and, of nine, the 99th percentile the longest, 50,000.
sweep_data writing_workload()
{
    sweep_data data;
    data.kinds = {no_guard, mutex, one_word};
    data.repetitions = 3;
    data.window_ns = 1'000'000'000;
    data.processors = 4;
    data.points = {mix_point{.writes_per_second = 1000, .bytes = 64, .readers = 2, .hold_ns = 0}};
    const std::vector<std::vector<std::uint64_t>> reads = {{500'000'000, 500'000'000, 500'000'000},
                                                           {20'000'000, 16'000'000, 18'000'000}};
    const std::vector<std::vector<std::vector<std::int64_t>>> waits = {
        {{100}, {100}, {100}}, {{100, 200, 9000}, {150, 300, 400}, {120, 250, 50000}}};
    for (long rep = 0; rep < 3; ++rep) {
        const auto r = static_cast<std::size_t>(rep);
        for (std::size_t kind = 0; kind < 2; ++kind) {
            window_record win;
            win.repetition = rep;
            win.kind = kind;
            for (int reader = 0; reader < 2; ++reader) {
                win.readers.push_back({.reads = reads[kind][r] / 2, .cpu_ns = data.window_ns});
            }
            win.writer.planned = 1000;
            win.writer.done = 1000;
            win.writer.waits = waits[kind][r];
            data.mixed.push_back(win);
        }
    }
    return data;
}

TEST(JudgementTest, TakesEachKindsFiguresFromItsRowAndTheRecordsSizeFromThePoint)
{
    const sweep_data data = writing_workload();
    model_machine costs = machine();
    costs.reads = {{.bytes = 8, .read_ns = {4, true}}, {.bytes = 64, .read_ns = {16, true}}};
    const judgement judged = judge(data, analyse(data), costs, constraints{.bytes = 64});
    EXPECT_EQ(64, judged.at.bytes);
    EXPECT_EQ(1000, judged.at.writes);
    EXPECT_DOUBLE_EQ(16, judged.costs.read_ns.value);
    ASSERT_EQ(3U, judged.kinds.size());
    const measured_kind &locked = judged.kinds[1].for_answer;
    EXPECT_DOUBLE_EQ(1.8e7, locked.median.value);
    EXPECT_DOUBLE_EQ(1.6e7, locked.least.value);
    EXPECT_DOUBLE_EQ(2e7, locked.greatest.value);
    EXPECT_DOUBLE_EQ(50000, locked.wait_p99_ns.value);
    EXPECT_DOUBLE_EQ(50000, locked.wait_longest_ns.value);
    EXPECT_EQ(9U, locked.wait_writes);
    EXPECT_TRUE(locked.modelled);
    // One word did not run at 64 bytes: no prediction, so nothing modelled.
    EXPECT_FALSE(judged.kinds[2].for_answer.modelled);
    EXPECT_FALSE(judged.kinds[2].for_answer.median.known);
}

// A --max-wait between the mutex's pooled median, 250 ns, and its 99th
// percentile, 50,000, leaves it out: the answer is then none.
TEST(JudgementTest, JudgesAMaxWaitOnThe99thPercentile)
{
    const sweep_data data = writing_workload();
    for (const auto &[most, result] :
         {std::pair{49'999.0, answer_outcome::no_kind}, std::pair{50'000.0, answer_outcome::best}}) {
        const judgement judged = judge(data, analyse(data), machine(), constraints{.most_wait_ns = most, .bytes = 64});
        EXPECT_EQ(result, judged.result.result) << most;
    }
}

// Where the machine has no read of the record's size, no kind is predicted:
// the answer's kind is measured but unmodelled, with no reason to give.
TEST(JudgementTest, AKindWithoutAPredictionIsNotModelled)
{
    const sweep_data data = writing_workload();
    const judgement judged = judge(data, analyse(data), machine(), constraints{.bytes = 64});
    ASSERT_EQ(answer_outcome::best, judged.result.result);
    EXPECT_FALSE(judged.kinds[1].predicted.rate.known);
    EXPECT_FALSE(judged.kinds[1].for_answer.modelled);
    EXPECT_EQ(std::nullopt, judged.result.picks.at(0).reason);
}

// Two points of the sum alone, no writes, two readers: the pair, and 10 us
// inside each read, where the control reads at 2e5 against 5e8 at the
// first. The mutex, whose readers take turns, reads 3e5 there, faster
// than its turns allow: a miss, whose term the control at the same point
// decides.
TEST(JudgementTest, ChecksEachPointAgainstItsOwnControlAndCountsItsMisses)
{
    sweep_data data = workload_of({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    data.points.push_back(mix_point{.writes_per_second = 0, .bytes = 8, .readers = 2, .hold_ns = 10'000});
    const std::vector<std::uint64_t> second = {200'000, 300'000, 1'000'000};
    for (long rep = 0; rep < 2; ++rep) {
        for (std::size_t kind = 0; kind < 3; ++kind) {
            window_record win;
            win.repetition = rep;
            win.kind = kind;
            win.point = 1;
            for (int reader = 0; reader < 2; ++reader) {
                win.readers.push_back({.reads = second[kind] / 2, .cpu_ns = data.window_ns});
            }
            data.mixed.push_back(win);
        }
    }
    model_machine costs = machine();
    costs.lines.push_back({.hold_ns = 10'000, .readers = 2, .exchange_ns = {10'050, true}, .add_ns = {10'030, true}});
    const analysis result = analyse(data);
    const sweep_model model = model_sweep(data, result, costs);
    ASSERT_EQ(6U, model.mixed.size());
    const model_check &miss = model.mixed[4].check;
    ASSERT_TRUE(miss.miss);
    // The fixture tells the two controls apart: the first point's would name another term.
    const workload_model at{.hold_ns = 10'000, .readers = 2};
    const prediction predicted = predict(mutex, at, costs_at(costs, at));
    const observed measured{.rate = {3e5, true}, .writer_share = {}, .retries = {}};
    const model_check own =
        check_prediction(mutex, predicted, measured, {.rate = {2e5, true}, .writer_share = {}, .retries = {}}, at);
    const model_check first =
        check_prediction(mutex, predicted, measured, {.rate = {5e8, true}, .writer_share = {}, .retries = {}}, at);
    ASSERT_NE(own.wrong, first.wrong);
    EXPECT_EQ(own.wrong, miss.wrong);
    long checked = 0;
    long misses = 0;
    for (const judged_mix_row &each : model.mixed) {
        checked += each.check.ratio.known ? 1 : 0;
        misses += each.check.ratio.known && each.check.miss ? 1 : 0;
    }
    EXPECT_EQ(checked, model.checked);
    EXPECT_EQ(checked - misses, model.within);
    EXPECT_LT(model.within, model.checked);
}

// One reader on three processors: the third is a writer's, so the guards
// differ and there is something to judge, as with two readers.
TEST(JudgementTest, OneReaderOnThreeProcessorsIsJudged)
{
    sweep_data data = workload_of({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    data.processors = 3;
    data.points[0].readers = 1;
    for (window_record &win : data.mixed) {
        win.readers.front().reads *= 2;
        win.readers.pop_back();
    }
    const judgement judged = judge(data, analyse(data), machine(), constraints{});
    EXPECT_EQ(answer_outcome::best, judged.result.result);
    ASSERT_EQ(1U, judged.result.picks.size());
    EXPECT_EQ(2U, judged.result.picks[0].kind);
}

} // namespace
