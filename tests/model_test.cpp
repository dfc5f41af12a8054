#include "companions/crossover/model.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

// The machine, made up: every figure a read is worked out from below.
constexpr modelcosts machine{.transferns = {250, true},
                             .atomicns = {5, true},
                             .barrierns = {18, true},
                             .readns = {4, true},
                             .loopns = {},
                             .exchangens = {49, true},
                             .addns = {29, true}};

constexpr readsteps loadsalone{.change = sharedchange::none, .atomics = 0};
constexpr readsteps barriers{.change = sharedchange::none, .atomics = 0, .barriers = 2};
constexpr readsteps exchanges{};
constexpr readsteps adds{.change = sharedchange::add};
constexpr readsteps turns{.exclusive = true};
constexpr readsteps queue{.change = sharedchange::none, .atomics = 4, .handoffs = 2};
constexpr readsteps sequence{.change = sharedchange::none, .atomics = 0, .wordloads = 2};

observed rateonly(double rate)
{
    return observed{.rate = {rate, true}, .writershare = {}};
}

kindinfo kindwith(const char *name, readsteps steps)
{
    return kindinfo{.name = name, .steps = steps};
}

struct predictcase {
    const char *name;
    readsteps steps;
    workload at;
    modelterms expected; // in ns for all the readers together
};

std::ostream &operator<<(std::ostream &out, const predictcase &c)
{
    return out << c.name;
}

class PredictTest : public testing::TestWithParam<predictcase> {};

TEST_P(PredictTest, GivesEachTermAndTheirRate)
{
    const predictcase &c = GetParam();
    const prediction p = predict(kindwith(c.name, c.steps), c.at, machine);
    ASSERT_TRUE(p.rate.known);
    EXPECT_DOUBLE_EQ(c.expected.transferns, p.terms.transferns);
    EXPECT_DOUBLE_EQ(c.expected.holdns, p.terms.holdns);
    EXPECT_DOUBLE_EQ(c.expected.writerns, p.terms.writerns);
    EXPECT_DOUBLE_EQ(c.expected.copyns, p.terms.copyns);
    const double total = c.expected.transferns + c.expected.holdns + c.expected.writerns + c.expected.copyns;
    EXPECT_DOUBLE_EQ(1e9 / total, p.rate.value);
}

// Each total worked out by hand, in ns, from the machine above.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PredictTest,
    testing::Values(
        // (96 + 4) / 4: the readers side by side.
        predictcase{"loads alone, side by side", loadsalone, {.holdns = 96, .readers = 4}, {0, 24, 0, 1}},
        // (4 + 2 x 18) / 2.
        predictcase{"barriers paid by each reader", barriers, {.holdns = 0, .readers = 2}, {18, 0, 0, 2}},
        // The 8-byte record's 4 ns, and two loads of a word, half of it, each.
        predictcase{"a sequence loaded on each side", sequence, {.holdns = 0, .readers = 1, .bytes = 8}, {4, 0, 0, 4}},
        // At 64 bytes, a word is an eighth of the 4 ns read: (4 + 2 x 0.25) / 2.
        predictcase{
            "a sequence beside a longer record", sequence, {.holdns = 0, .readers = 2, .bytes = 64}, {0.25, 0, 0, 2}},
        // The line, 49, beats (4 + 10) / 4: 49 + 4 / 4.
        predictcase{"one shared word bounds the sum alone", exchanges, {.holdns = 0, .readers = 4}, {49, 0, 0, 1}},
        // (986 + 4 + 10) / 4 = 250 beats the line's 49 + 1.
        predictcase{"a long hold runs side by side", exchanges, {.holdns = 986, .readers = 4}, {2.5, 246.5, 0, 1}},
        predictcase{"fetch-adds on the shared word", adds, {.holdns = 0, .readers = 4}, {29, 0, 0, 1}},
        // 86 + 4 + 10: alone, nothing to take turns with.
        predictcase{"turns, one reader", turns, {.holdns = 86, .readers = 1}, {10, 86, 0, 4}},
        // 736 + 4 + 10 + one transfer, reader after reader.
        predictcase{
            "turns with a hold move the line every read", turns, {.holdns = 736, .readers = 8}, {260, 736, 0, 4}},
        // The line's 49 + 4 beats 4 + 10, and a waiter is queued after 4 / 49
        // of the reads, a transfer each.
        predictcase{"turns with the sum alone near the line's rate",
                    turns,
                    {.holdns = 0, .readers = 8},
                    {49 + 4.0 / 49 * 250, 0, 0, 4}},
        // 20 + 4 inside: queued after 24 / 49 of the reads.
        predictcase{"turns whose work is shorter than the line",
                    turns,
                    {.holdns = 20, .readers = 8},
                    {29 + 24.0 / 49 * 250, 20, 0, 4}},
        // 45 + 4 is as long as the line: 45 + 4 + 10 + one transfer.
        predictcase{"turns whose work is as long as the line", turns, {.holdns = 45, .readers = 8}, {260, 45, 0, 4}},
        // Two handoffs of 250 beat (1000 + 4 + 20) / 10.
        predictcase{"a queue's handoffs", queue, {.holdns = 1000, .readers = 10}, {399.6, 100, 0, 0.4}},
        predictcase{"a queue of one hands off nothing", queue, {.holdns = 0, .readers = 1}, {20, 0, 0, 4}},
        // 100,000 writes of 250 + 4 ns, and the record taken back as long:
        // 0.0508 of the time, stretching 1,000 ns.
        predictcase{"a writer's share",
                    loadsalone,
                    {.holdns = 996, .readers = 1, .writes = 100'000},
                    {0, 996, 1000 * 0.0508 / (1 - 0.0508), 4}},
        // Ten million such writes would take 5.08 s a second: held at 0.9.
        predictcase{"a writer's share held below the whole",
                    loadsalone,
                    {.holdns = 996, .readers = 1, .writes = 10'000'000},
                    {0, 996, 9000, 4}}));

// The readers' own loop runs with each read side by side, but beside the
// others' turns where readers take turns.
TEST(PredictLoopTest, AReadersLoopRunsWithItsRead)
{
    modelcosts looping = machine;
    looping.loopns = {4, true};
    const workload at{.holdns = 92, .readers = 4};
    // (92 + 4 + 4) / 4 with the loop, where (92 + 4) / 4 without.
    EXPECT_DOUBLE_EQ(1e9 / 25, predict(kindwith("loads", loadsalone), at, looping).rate.value);
    EXPECT_DOUBLE_EQ(1e9 / 24, predict(kindwith("loads", loadsalone), at, machine).rate.value);
    EXPECT_DOUBLE_EQ(predict(kindwith("turns", turns), at, machine).rate.value,
                     predict(kindwith("turns", turns), at, looping).rate.value);
}

// The bare loop's time a read, less the pair's read: 1e9 / 4e8 - 2.
TEST(PredictLoopTest, TheLoopIsTheBareLoopLessThePairsRead)
{
    EXPECT_DOUBLE_EQ(0.5, loopnsof({5e8, 4e8, 1e8}, {2, true}).value);
    EXPECT_DOUBLE_EQ(0.5, loopnsof({5e8, 3e8}, {2, true}).value);
    // A bare loop faster than the read alone leaves the loop nothing.
    EXPECT_DOUBLE_EQ(0, loopnsof({1e9}, {2, true}).value);
    EXPECT_FALSE(loopnsof({}, {2, true}).known);
    EXPECT_FALSE(loopnsof({4e8}, {}).known);
    EXPECT_FALSE(loopnsof({0}, {2, true}).known);
}

TEST(PredictUnknownTest, IsUnknownWhereACostItNeedsIs)
{
    modelcosts notransfer = machine;
    notransfer.transferns = {};
    modelcosts noline = machine;
    noline.exchangens = {};
    EXPECT_FALSE(predict(kindwith("turns", turns), {.holdns = 736, .readers = 8}, notransfer).rate.known);
    EXPECT_FALSE(predict(kindwith("queue", queue), {.holdns = 0, .readers = 4}, notransfer).rate.known);
    EXPECT_FALSE(predict(kindwith("exchanges", exchanges), {.holdns = 0, .readers = 4}, noline).rate.known);
    EXPECT_FALSE(predict(kindwith("loads", loadsalone), {.holdns = 0, .readers = 0}, machine).rate.known);
    // A writer's share needs the transfer, whatever the kind.
    EXPECT_FALSE(
        predict(kindwith("loads", loadsalone), {.holdns = 0, .readers = 4, .writes = 1'000}, notransfer).rate.known);
    // Alone, a kind of turns needs no transfer, and loads alone no line.
    EXPECT_TRUE(predict(kindwith("turns", turns), {.holdns = 736, .readers = 1}, notransfer).rate.known);
    EXPECT_TRUE(predict(kindwith("loads", loadsalone), {.holdns = 0, .readers = 4}, noline).rate.known);
}

struct checkcase {
    const char *name;
    double measured; // reads a second
    double ratio;
    bool miss;
};

std::ostream &operator<<(std::ostream &out, const checkcase &c)
{
    return out << c.name;
}

class CheckTest : public testing::TestWithParam<checkcase> {};

// Predicted at 2e7: the shared word's 50 ns.
TEST_P(CheckTest, MissesOutsideHalfToTwice)
{
    const checkcase &c = GetParam();
    const workload at{.holdns = 0, .readers = 4};
    const kindinfo kind = kindwith("exchanges", exchanges);
    const modelcheck check = checkprediction(kind, predict(kind, at, machine), rateonly(c.measured), rateonly(4e9), at);
    ASSERT_TRUE(check.ratio.known);
    EXPECT_DOUBLE_EQ(c.ratio, check.ratio.value);
    EXPECT_EQ(c.miss, check.miss);
}

INSTANTIATE_TEST_SUITE_P(Ratios, CheckTest,
                         testing::Values(checkcase{"on the mark", 2e7, 1, false},
                                         checkcase{"half, the edge", 1e7, 0.5, false},
                                         checkcase{"twice, the edge", 4e7, 2, false},
                                         checkcase{"below half", 9e6, 0.45, true},
                                         checkcase{"past twice", 5e7, 2.5, true}));

TEST(CheckWrongTermTest, NamesTheTermThatMovedMost)
{
    // Side by side, predicted 250 ns: 246.5 of hold, 1 of copy, 2.5 of steps.
    // The control read at the hold's pace, so the 750 ns more are the steps'.
    const workload sidebyside{.holdns = 986, .readers = 4};
    const kindinfo shared = kindwith("exchanges", exchanges);
    const modelcheck steps =
        checkprediction(shared, predict(shared, sidebyside, machine), rateonly(1e6), rateonly(4e6), sidebyside);
    EXPECT_TRUE(steps.miss);
    EXPECT_EQ(modelterm::transfer, steps.wrong);

    // Turns, predicted 1,000 ns: 736 of hold. The control took 3,740 ns of
    // work a read, times the 8 readers, so the hold was 3,719.8: it moved most.
    const workload taking{.holdns = 736, .readers = 8};
    const kindinfo mutex = kindwith("turns", turns);
    const modelcheck hold =
        checkprediction(mutex, predict(mutex, taking, machine), rateonly(2.5e5), rateonly(8e9 / 3740), taking);
    EXPECT_TRUE(hold.miss);
    EXPECT_EQ(modelterm::hold, hold.wrong);

    // The same at 1,000 writes a second, where the model gives the writer 0.5 ns.
    // Measured at 2,500 ns, the writer ran 0.6 of the window to the
    // control's 0.02: 1,450 ns of it, where the steps were 50 more than
    // predicted.
    const workload writing{.holdns = 736, .readers = 8, .writes = 1'000};
    const modelcheck writer =
        checkprediction(mutex, predict(mutex, writing, machine), {.rate = {4e5, true}, .writershare = {0.6, true}},
                        {.rate = {8e9 / 740, true}, .writershare = {0.02, true}}, writing);
    EXPECT_TRUE(writer.miss);
    EXPECT_EQ(modelterm::writer, writer.wrong);
    // A writer that copies is not in the readers' way: its time is not theirs.
    kindinfo copies = mutex;
    copies.copies = true;
    const modelcheck copier =
        checkprediction(copies, predict(copies, writing, machine), {.rate = {4e5, true}, .writershare = {0.6, true}},
                        {.rate = {8e9 / 740, true}, .writershare = {0.02, true}}, writing);
    EXPECT_EQ(modelterm::transfer, copier.wrong);
}

TEST(CheckWrongTermTest, KnowsNothingWithoutBothRates)
{
    const workload at{.holdns = 0, .readers = 4};
    const kindinfo kind = kindwith("exchanges", exchanges);
    EXPECT_FALSE(checkprediction(kind, predict(kind, at, machine), {}, rateonly(4e9), at).ratio.known);
    EXPECT_FALSE(checkprediction(kind, prediction{}, rateonly(1e6), rateonly(4e9), at).ratio.known);
}

} // namespace
