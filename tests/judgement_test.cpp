// One workload judged from its windows: each kind's row, its prediction at
// the machine's costs there, its check against the control, and the answer.

#include "companions/crossover/judgement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr kindinfo noguard{.name = "no guard", .control = true, .steps = {.change = sharedchange::none, .atomics = 0}};
constexpr kindinfo mutex{.name = "mutex", .mutex = true, .steps = {.exclusive = true}};
constexpr kindinfo oneword{.name = "one word", .mostbytes = 8, .steps = {.change = sharedchange::none, .atomics = 0}};

// Two readers, each read the sum alone on the pair, no writes; windows of a
// second, so that reads are reads a second.
sweepdata workloadof(const std::vector<std::vector<std::uint64_t>> &reads)
{
    sweepdata data;
    data.kinds = {noguard, mutex, oneword};
    data.repetitions = 2;
    data.windowns = 1'000'000'000;
    data.processors = 4;
    data.points = {mixpoint{.writespersecond = 0, .bytes = 8, .readers = 2, .holdns = 0}};
    for (long rep = 0; rep < 2; ++rep) {
        for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
            window win;
            win.repetition = rep;
            win.kind = kind;
            win.point = 0;
            for (int reader = 0; reader < 2; ++reader) {
                win.readers.push_back({.reads = reads[kind][static_cast<std::size_t>(rep)] / 2,
                                       .cpuns = data.windowns,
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
modelmachine machine()
{
    modelmachine costs{.transferns = {250, true},
                       .atomicns = {5, true},
                       .barrierns = {20, true},
                       .loopns = {},
                       .reads = {{.bytes = 8, .readns = {4, true}}},
                       .lines = {{.holdns = 0, .readers = 2, .exchangens = {50, true}, .addns = {30, true}}}};
    return costs;
}

TEST(JudgementTest, PredictsChecksAndAnswersFromTheWorkloadsRows)
{
    // No guard 5e8 (2 ns a read), the mutex 2e7 and 1.6e7, one word 4e8.
    const sweepdata data =
        workloadof({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    const judgement judged = judge(data, analyse(data), machine(), constraints{});
    ASSERT_EQ(3U, judged.kinds.size());
    EXPECT_EQ(2, judged.at.readers);
    EXPECT_DOUBLE_EQ(4, judged.costs.readns.value);
    EXPECT_DOUBLE_EQ(50, judged.costs.exchangens.value);
    // The mutex: the line's 50 ns and the read's 4, and a transfer after
    // 4 / 50 of the reads: 74 ns, against 1.8e7 measured.
    EXPECT_DOUBLE_EQ(1e9 / 74, judged.predictions[1].rate.value);
    EXPECT_DOUBLE_EQ(1.8e7 / (1e9 / 74), judged.checks[1].ratio.value);
    EXPECT_FALSE(judged.checks[1].miss);
    // One word: the read's 4 ns for two readers, 5e8 predicted.
    EXPECT_DOUBLE_EQ(5e8, judged.predictions[2].rate.value);
    EXPECT_EQ(outcome::best, judged.result.result);
    ASSERT_EQ(1U, judged.result.picks.size());
    EXPECT_EQ(2U, judged.result.picks[0].kind);
    EXPECT_DOUBLE_EQ(20, judged.result.picks[0].cost.lostpercent.value);
}

// Past 8 bytes one word does not fit: no row to rank, and left out by the size.
TEST(JudgementTest, AKindThatDoesNotFitIsLeftOut)
{
    sweepdata data = workloadof({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    data.points[0].bytes = 64;
    modelmachine costs = machine();
    costs.reads = {{.bytes = 64, .readns = {16, true}}};
    constraints asked;
    asked.bytes = 64;
    const judgement judged = judge(data, analyse(data), costs, asked);
    EXPECT_FALSE(judged.kinds[2].median.known);
    EXPECT_EQ(std::vector<std::string>{"one word"}, judged.result.left.doesnotfit);
    EXPECT_EQ(1U, judged.result.picks.at(0).kind);
}

// Every window of the mutex waited to run: it is unmeasured, and judged by
// its prediction, 1e9 / 74 reads a second, twice which is below one word's
// 4e8: excused by the model, and one word is the answer. Every window of
// one word marked, and nothing measured is left to be below: too busy.
TEST(JudgementTest, AnUnmeasuredKindIsJudgedByItsPrediction)
{
    for (const auto &[kind, said] :
         {std::pair{std::size_t{1}, outcome::best}, std::pair{std::size_t{2}, outcome::toobusy}}) {
        sweepdata data = workloadof({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
        for (window &win : data.mixed) {
            if (win.kind == 1 || win.kind == kind) {
                win.readers.front().wait_ns = data.windowns / 2;
            }
        }
        const judgement judged = judge(data, analyse(data), machine(), constraints{});
        EXPECT_EQ(said, judged.result.result) << kind;
        ASSERT_FALSE(judged.result.unmeasured.empty()) << kind;
        EXPECT_EQ(1U, judged.result.unmeasured.front().kind);
        EXPECT_DOUBLE_EQ(2e9 / 74, judged.result.unmeasured.front().most_rate.value);
        EXPECT_EQ(said == outcome::best ? excuse::model : excuse::none, judged.result.unmeasured.front().excused);
    }
}

// One reader on three processors: the third is a writer's, so the guards
// differ and there is something to judge, as with two readers.
TEST(JudgementTest, OneReaderOnThreeProcessorsIsJudged)
{
    sweepdata data = workloadof({{500'000'000, 500'000'000}, {20'000'000, 16'000'000}, {400'000'000, 400'000'000}});
    data.processors = 3;
    data.points[0].readers = 1;
    for (window &win : data.mixed) {
        win.readers.front().reads *= 2;
        win.readers.pop_back();
    }
    const judgement judged = judge(data, analyse(data), machine(), constraints{});
    EXPECT_EQ(outcome::best, judged.result.result);
    ASSERT_EQ(1U, judged.result.picks.size());
    EXPECT_EQ(2U, judged.result.picks[0].kind);
}

} // namespace
