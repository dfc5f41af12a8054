#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/measure/kind_infos.hpp"
#include "locks/kinds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <vector>

namespace {

// The machine, made up: every figure a read is worked out from below.
constexpr model_costs_type machine{.transfer_ns = {250, true},
                                   .atomic_ns = {5, true},
                                   .barrier_ns = {18, true},
                                   .read_ns = {4, true},
                                   .loop_ns = {},
                                   .exchange_ns = {49, true},
                                   .add_ns = {29, true},
                                   .wake_ns = {3000, true}};

constexpr read_steps loads_alone{.change = shared_change::none, .atomics = 0};
constexpr read_steps barriers{.change = shared_change::none, .atomics = 0, .barriers = 2};
constexpr read_steps exchanges{};
constexpr read_steps adds{.change = shared_change::add};
constexpr read_steps turns{.exclusive = true};
constexpr read_steps queue{.change = shared_change::none, .atomics = 4, .handoffs = 2};
constexpr read_steps sequence{.change = shared_change::none, .atomics = 0, .word_loads = 2};

observed rate_only(double rate)
{
    return observed{.rate = {rate, true}, .writer_share = {}, .retries = {}};
}

kind_info kind_with(const char *name, read_steps steps)
{
    return kind_info{.name = name, .steps = steps};
}

// A lock whose readers sleep while a writer holds it or waits for it.
kind_info sleeping_with(const char *name, const read_steps &steps)
{
    kind_info kind = kind_with(name, steps);
    kind.sleeps_beside_writer = true;
    return kind;
}

kind_info retrying_with(const char *name, const read_steps &steps)
{
    kind_info kind = kind_with(name, steps);
    kind.retries = true;
    return kind;
}

kind_info copying_with(const char *name, const read_steps &steps)
{
    kind_info kind = kind_with(name, steps);
    kind.copies = true;
    return kind;
}

struct predict_case {
    const char *name;
    kind_info kind;
    workload_model at;
    model_terms expected; // in ns for all the readers together
};

std::ostream &operator<<(std::ostream &out, const predict_case &c)
{
    return out << c.name;
}

class PredictTest : public testing::TestWithParam<predict_case> {};

TEST_P(PredictTest, GivesEachTermAndTheirRate)
{
    const predict_case &c = GetParam();
    const prediction p = predict(c.kind, c.at, machine);
    ASSERT_TRUE(p.rate.known);
    EXPECT_DOUBLE_EQ(c.expected.transfer_ns, p.terms.transfer_ns);
    EXPECT_DOUBLE_EQ(c.expected.hold_ns, p.terms.hold_ns);
    EXPECT_DOUBLE_EQ(c.expected.writer_ns, p.terms.writer_ns);
    EXPECT_DOUBLE_EQ(c.expected.copy_ns, p.terms.copy_ns);
    EXPECT_DOUBLE_EQ(c.expected.retry_ns, p.terms.retry_ns);
    EXPECT_DOUBLE_EQ(c.expected.between_ns, p.terms.between_ns);
    const double total = c.expected.transfer_ns + c.expected.hold_ns + c.expected.writer_ns + c.expected.copy_ns +
                         c.expected.retry_ns + c.expected.between_ns;
    EXPECT_DOUBLE_EQ(1e9 / total, p.rate.value);
}

// Each total worked out by hand, in ns, from the machine above.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PredictTest,
    testing::Values(
        // (96 + 4) / 4: the readers side by side.
        predict_case{"loads alone, side by side",
                     kind_with("kind", loads_alone),
                     {.hold_ns = 96, .readers = 4},
                     {0, 24, 0, 1, 0}},
        // (4 + 2 x 18) / 2.
        predict_case{"barriers paid by each reader",
                     kind_with("kind", barriers),
                     {.hold_ns = 0, .readers = 2},
                     {18, 0, 0, 2, 0}},
        // The 8-byte record's 4 ns, and two loads of a word, half of it, each.
        predict_case{"a sequence loaded on each side",
                     kind_with("kind", sequence),
                     {.hold_ns = 0, .readers = 1, .bytes = 8},
                     {4, 0, 0, 4, 0}},
        // At 64 bytes, a word is an eighth of the 4 ns read: (4 + 2 x 0.25) / 2.
        predict_case{"a sequence beside a longer record",
                     kind_with("kind", sequence),
                     {.hold_ns = 0, .readers = 2, .bytes = 64},
                     {0.25, 0, 0, 2, 0}},
        // The line, 49, beats (4 + 10) / 4: 49 + 4 / 4.
        predict_case{"one shared word bounds the sum alone",
                     kind_with("kind", exchanges),
                     {.hold_ns = 0, .readers = 4},
                     {49, 0, 0, 1, 0}},
        // (986 + 4 + 10) / 4 = 250 beats the line's 49 + 1.
        predict_case{"a long hold runs side by side",
                     kind_with("kind", exchanges),
                     {.hold_ns = 986, .readers = 4},
                     {2.5, 246.5, 0, 1, 0}},
        predict_case{
            "fetch-adds on the shared word", kind_with("kind", adds), {.hold_ns = 0, .readers = 4}, {29, 0, 0, 1, 0}},
        // 86 + 4 + 10: alone, nothing to take turns with.
        predict_case{"turns, one reader", kind_with("kind", turns), {.hold_ns = 86, .readers = 1}, {10, 86, 0, 4, 0}},
        // 736 + 4 + 10 + one transfer, reader after reader.
        predict_case{"turns with a hold move the line every read",
                     kind_with("kind", turns),
                     {.hold_ns = 736, .readers = 8},
                     {260, 736, 0, 4, 0}},
        // The line's 49 + 4 beats 4 + 10, and a waiter is queued after 4 / 49
        // of the reads, a transfer each.
        predict_case{"turns with the sum alone near the line's rate",
                     kind_with("kind", turns),
                     {.hold_ns = 0, .readers = 8},
                     {49 + 4.0 / 49 * 250, 0, 0, 4, 0}},
        // 20 + 4 inside: queued after 24 / 49 of the reads.
        predict_case{"turns whose work is shorter than the line",
                     kind_with("kind", turns),
                     {.hold_ns = 20, .readers = 8},
                     {29 + 24.0 / 49 * 250, 20, 0, 4, 0}},
        // 45 + 4 is as long as the line: 45 + 4 + 10 + one transfer.
        predict_case{"turns whose work is as long as the line",
                     kind_with("kind", turns),
                     {.hold_ns = 45, .readers = 8},
                     {260, 45, 0, 4, 0}},
        // Two handoffs of 250 beat (1000 + 4 + 20) / 10.
        predict_case{
            "a queue's handoffs", kind_with("kind", queue), {.hold_ns = 1000, .readers = 10}, {399.6, 100, 0, 0.4, 0}},
        predict_case{"a queue of one hands off nothing",
                     kind_with("kind", queue),
                     {.hold_ns = 0, .readers = 1},
                     {20, 0, 0, 4, 0}},
        // A lock at 100,000 writes a second: each waits out the read under
        // way, 986 + 4 + 10, then takes the line and writes, 250 + 4; the
        // readers are held out 0.1254 of the time.
        predict_case{"a lock's writer waits out the read under way",
                     kind_with("kind", turns),
                     {.hold_ns = 986, .readers = 1, .writes = 100'000},
                     {10, 986, 1000 * 0.1254 / (1 - 0.1254), 4, 0}},
        // Ten million such writes would take 12.54 s a second: held at 0.9.
        predict_case{"a writer's share held below the whole",
                     kind_with("kind", turns),
                     {.hold_ns = 986, .readers = 1, .writes = 10'000'000},
                     {10, 986, 9000, 4, 0}},
        // The line, 49 + 4; a write waits out a read of 4 + 10, writes, 254,
        // and the sleeping readers wake, 3,000: 0.3268 of the time.
        predict_case{"readers asleep beside the writer are woken",
                     sleeping_with("sleeps", exchanges),
                     {.hold_ns = 0, .readers = 1, .writes = 100'000},
                     {49, 0, 53 * 0.3268 / (1 - 0.3268), 4, 0}},
        // A read of 96 + 4 + 4 that overlaps a write of 254 is made again:
        // 100,000 x 358 ns, 0.0358 of the reads.
        predict_case{"a retrying read overlaps the writes",
                     retrying_with("sequence", sequence),
                     {.hold_ns = 96, .readers = 1, .writes = 100'000},
                     {4, 96, 0, 4, 104 * 0.0358 / (1 - 0.0358)}},
        // The readers read on beside the copy and the bare loads alike.
        predict_case{"readers of a copy read on beside the writer",
                     copying_with("copies", barriers),
                     {.hold_ns = 0, .readers = 2, .writes = 100'000},
                     {18, 0, 0, 2, 0}},
        // (986 + 4 + 10 + 2000) / 4: each reader's cycle, its hold and its
        // work between, side by side.
        predict_case{"work between reads, side by side",
                     kind_with("kind", exchanges),
                     {.hold_ns = 986, .readers = 4, .between_ns = 2000},
                     {2.5, 246.5, 0, 1, 0, 500}},
        // A turn of 736 + 4 + 10 + 250 outlasts a cycle, (1000 + 1000) / 8:
        // the work between is done beside the others' turns.
        predict_case{"turns hide the work between",
                     kind_with("kind", turns),
                     {.hold_ns = 736, .readers = 8, .between_ns = 1000},
                     {260, 736, 0, 4, 0, 0}},
        // (1000 + 5000) / 2 outlasts the turn: the lock waits 2000 a read.
        predict_case{"turns bound by the readers' cycle",
                     kind_with("kind", turns),
                     {.hold_ns = 736, .readers = 2, .between_ns = 5000},
                     {260, 736, 0, 4, 0, 2000}},
        predict_case{"loads alone read on beside the writer",
                     kind_with("kind", loads_alone),
                     {.hold_ns = 96, .readers = 4, .writes = 100'000},
                     {0, 24, 0, 1, 0}}));

// The sweep's rows, each priced at its own hold and reader count: side by
// side, max((hold + 4 + 10) / n, line + 4 / n), with each line as played.
TEST(PredictRowsTest, PricesEachRowAtItsOwnHoldAndReaders)
{
    sweep_data data;
    data.kinds = {kind_with("exchanges", exchanges)};
    data.holds = {0, 100};
    data.reader_counts = {1, 2, 4};
    const auto line = [](std::int64_t hold_ns, long readers, double ns) {
        return line_cost{.hold_ns = hold_ns, .readers = readers, .exchange_ns = {ns, true}, .add_ns = {}};
    };
    const model_machine measured{.transfer_ns = {250, true},
                                 .atomic_ns = {5, true},
                                 .barrier_ns = {18, true},
                                 .loop_ns = {},
                                 .wake_ns = {},
                                 .reads = {{.bytes = 8, .read_ns = {4, true}}},
                                 .lines = {line(0, 1, 10), line(0, 2, 30), line(0, 4, 49), line(100, 1, 20),
                                           line(100, 2, 60), line(100, 4, 80)}};
    const std::vector<prediction> rows = predict_rows(data, measured);
    // By hold, then readers: 14, 30 + 2, 49 + 1; 114, 57 beaten by 60 + 2, 80 + 1.
    const std::vector<std::vector<double>> expected{{14, 32, 50}, {114, 62, 81}};
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        for (std::size_t count = 0; count < data.reader_counts.size(); ++count) {
            SCOPED_TRACE(testing::Message() << data.holds[hold] << " ns, " << data.reader_counts[count] << " readers");
            const prediction &row = rows[row_index(data, 0, hold, count)];
            ASSERT_TRUE(row.rate.known);
            EXPECT_DOUBLE_EQ(1e9 / expected[hold][count], row.rate.value);
        }
    }
}

// The readers' own loop runs with each read side by side, but beside the
// others' turns where readers take turns.
TEST(PredictLoopTest, AReadersLoopRunsWithItsRead)
{
    model_costs_type looping = machine;
    looping.loop_ns = {4, true};
    const workload_model at{.hold_ns = 92, .readers = 4};
    // (92 + 4 + 4) / 4 with the loop, where (92 + 4) / 4 without.
    EXPECT_DOUBLE_EQ(1e9 / 25, predict(kind_with("loads", loads_alone), at, looping).rate.value);
    EXPECT_DOUBLE_EQ(1e9 / 24, predict(kind_with("loads", loads_alone), at, machine).rate.value);
    EXPECT_DOUBLE_EQ(predict(kind_with("turns", turns), at, machine).rate.value,
                     predict(kind_with("turns", turns), at, looping).rate.value);
}

TEST(PredictUnknownTest, IsUnknownWhereACostItNeedsIs)
{
    model_costs_type no_transfer = machine;
    no_transfer.transfer_ns = {};
    model_costs_type no_line = machine;
    no_line.exchange_ns = {};
    EXPECT_FALSE(predict(kind_with("turns", turns), {.hold_ns = 736, .readers = 8}, no_transfer).rate.known);
    EXPECT_FALSE(predict(kind_with("queue", queue), {.hold_ns = 0, .readers = 4}, no_transfer).rate.known);
    EXPECT_FALSE(predict(kind_with("exchanges", exchanges), {.hold_ns = 0, .readers = 4}, no_line).rate.known);
    EXPECT_FALSE(predict(kind_with("loads", loads_alone), {.hold_ns = 0, .readers = 0}, machine).rate.known);
    // A writer's share needs the transfer, whatever the kind, and a wake-up
    // where the readers sleep beside it.
    EXPECT_FALSE(predict(kind_with("loads", loads_alone), {.hold_ns = 0, .readers = 4, .writes = 1'000}, no_transfer)
                     .rate.known);
    model_costs_type no_wake = machine;
    no_wake.wake_ns = {};
    EXPECT_FALSE(
        predict(sleeping_with("sleeps", exchanges), {.hold_ns = 0, .readers = 4, .writes = 1'000}, no_wake).rate.known);
    EXPECT_TRUE(predict(kind_with("turns", turns), {.hold_ns = 0, .readers = 4, .writes = 1'000}, no_wake).rate.known);
    // Alone, a kind of turns needs no transfer, and loads alone no line.
    EXPECT_TRUE(predict(kind_with("turns", turns), {.hold_ns = 736, .readers = 1}, no_transfer).rate.known);
    EXPECT_TRUE(predict(kind_with("loads", loads_alone), {.hold_ns = 0, .readers = 4}, no_line).rate.known);
}

struct check_case {
    const char *name;
    double measured; // reads a second
    double ratio;
    bool miss;
};

std::ostream &operator<<(std::ostream &out, const check_case &c)
{
    return out << c.name;
}

class CheckTest : public testing::TestWithParam<check_case> {};

// Predicted at 2e7: the shared word's 50 ns.
TEST_P(CheckTest, MissesOutsideHalfToTwice)
{
    const check_case &c = GetParam();
    const workload_model at{.hold_ns = 0, .readers = 4};
    const kind_info kind = kind_with("exchanges", exchanges);
    const model_check check =
        check_prediction(kind, predict(kind, at, machine), rate_only(c.measured), rate_only(4e9), at);
    ASSERT_TRUE(check.ratio.known);
    EXPECT_DOUBLE_EQ(c.ratio, check.ratio.value);
    EXPECT_EQ(c.miss, check.miss);
}

INSTANTIATE_TEST_SUITE_P(Ratios, CheckTest,
                         testing::Values(check_case{"on the mark", 2e7, 1, false},
                                         check_case{"half, the edge", 1e7, 0.5, false},
                                         check_case{"twice, the edge", 4e7, 2, false},
                                         check_case{"below half", 9e6, 0.45, true},
                                         check_case{"past twice", 5e7, 2.5, true}));

// A kind whose reads write a line the other readers read.
kind_info sharing_with(const char *name, const read_steps &steps)
{
    kind_info kind = kind_with(name, steps);
    kind.reads_write_shared = true;
    return kind;
}

TEST(CheckWrongTermTest, NamesTheTermThatMovedMost)
{
    // Side by side, predicted 250 ns: 246.5 of hold, 1 of copy, 2.5 of steps.
    // The control read at the hold's pace, so the 750 ns more are the steps':
    // a shared line's transfer where the reads write one.
    const workload_model side_by_side{.hold_ns = 986, .readers = 4};
    const kind_info shared = sharing_with("exchanges", exchanges);
    const model_check steps =
        check_prediction(shared, predict(shared, side_by_side, machine), rate_only(1e6), rate_only(4e6), side_by_side);
    EXPECT_TRUE(steps.miss);
    EXPECT_EQ(model_term::transfer, steps.wrong);
    const kind_info own = kind_with("exchanges of its own", exchanges);
    EXPECT_EQ(
        model_term::steps,
        check_prediction(own, predict(own, side_by_side, machine), rate_only(1e6), rate_only(4e6), side_by_side).wrong);

    // Turns, predicted 1,000 ns: 736 of hold. The control took 3,740 ns of
    // work a read, times the 8 readers, so the hold was 3,719.8: it moved most.
    const workload_model taking{.hold_ns = 736, .readers = 8};
    const kind_info mutex = sharing_with("turns", turns);
    const model_check hold =
        check_prediction(mutex, predict(mutex, taking, machine), rate_only(2.5e5), rate_only(8e9 / 3740), taking);
    EXPECT_TRUE(hold.miss);
    EXPECT_EQ(model_term::hold, hold.wrong);

    // The same at 1,000 writes a second, where the model gives the writer
    // about 1 ns. Measured at 2,500 ns, the control's 740 of work, the
    // writer ran 0.6 of the window to the control's 0.02: 1,450 ns of it,
    // where the steps were 50 more than predicted.
    const workload_model writing{.hold_ns = 736, .readers = 8, .writes = 1'000};
    const auto writer_shares = [&](const kind_info &kind, double share, double control_share) {
        return check_prediction(kind, predict(kind, writing, machine),
                                {.rate = {4e5, true}, .writer_share = {share, true}, .retries = {}},
                                {.rate = {8e9 / 740, true}, .writer_share = {control_share, true}, .retries = {}},
                                writing)
            .wrong;
    };
    EXPECT_EQ(model_term::writer, writer_shares(mutex, 0.6, 0.02));
    // At 0.5 to the control's 0.3, the writer's 500 ns moved less than the
    // steps' 1,000: the control writer's share is no lock's.
    EXPECT_EQ(model_term::transfer, writer_shares(mutex, 0.5, 0.3));
    // A writer that copies is not in the readers' way: its time is not theirs.
    kind_info copies = mutex;
    copies.copies = true;
    EXPECT_EQ(model_term::transfer, writer_shares(copies, 0.6, 0.02));
    // Readers asleep beside the writer burn no time of it: the writer's
    // part is the 1,760 ns beside hold and copy, less the 260 of steps.
    kind_info sleeps = mutex;
    sleeps.sleeps_beside_writer = true;
    EXPECT_EQ(model_term::writer, writer_shares(sleeps, 0.02, 0.02));
}

// A seqlock's retries, from the reads made again: at 0.25 a read, 1 of
// every 1.25 reads, 0.2 of the measured time.
TEST(CheckWrongTermTest, NamesTheRetriesFromTheReadsMadeAgain)
{
    // Predicted at 100,000 writes: a read of 996 + 4 + 4, 1,004 ns, and
    // 0.1258 of them made again, 144.5 ns. Measured at 2,500 ns, the control's
    // 1,000: 500 are the retries', 996 the steps'.
    const workload_model at{.hold_ns = 996, .readers = 1, .writes = 100'000};
    const kind_info kind = retrying_with("sequence", sequence);
    const prediction predicted = predict(kind, at, machine);
    const observed control = rate_only(1e6);
    const auto wrong = [&](double retries) {
        return check_prediction(kind, predicted, {.rate = {4e5, true}, .writer_share = {}, .retries = {retries, true}},
                                control, at)
            .wrong;
    };
    EXPECT_EQ(model_term::steps, wrong(0.25));
    // At 2 a read, 1,666.7 ns of retries.
    EXPECT_EQ(model_term::retry, wrong(2));
}

// Each read and line as measured at its own size, hold and readers, and
// nothing where none was measured.
TEST(CostsAtTest, TakesTheReadAndTheLineOfTheWorkload)
{
    const model_machine measured{
        .transfer_ns = {250, true},
        .atomic_ns = {5, true},
        .barrier_ns = {18, true},
        .loop_ns = {1, true},
        .wake_ns = {3000, true},
        .reads = {{.bytes = 8, .read_ns = {4, true}},
                  {.bytes = 64, .read_ns = {6, true}},
                  {.bytes = 1024, .read_ns = {70, true}},
                  {.bytes = 16384, .read_ns = {1100, true}}},
        .lines = {{.hold_ns = 0, .readers = 1, .exchange_ns = {10, true}, .add_ns = {8, true}},
                  {.hold_ns = 0, .readers = 2, .exchange_ns = {30, true}, .add_ns = {20, true}},
                  {.hold_ns = 100, .readers = 2, .exchange_ns = {60, true}, .add_ns = {40, true}},
                  {.hold_ns = 0, .readers = 4, .exchange_ns = {49, true}, .add_ns = {29, true}}}};
    struct cost_case {
        workload_model at;
        double read_ns;
        figure exchange_ns;
        figure add_ns;
    };
    const std::vector<cost_case> cases{
        {{.hold_ns = 0, .readers = 2, .bytes = 8}, 4, {30, true}, {20, true}},
        {{.hold_ns = 0, .readers = 1, .bytes = 64}, 6, {10, true}, {8, true}},
        {{.hold_ns = 100, .readers = 2, .bytes = 1024}, 70, {60, true}, {40, true}},
        {{.hold_ns = 0, .readers = 4, .bytes = 16384}, 1100, {49, true}, {29, true}},
        {{.hold_ns = 0, .readers = 3, .bytes = 8}, 4, {}, {}},
    };
    for (const cost_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.bytes << " bytes, " << c.at.hold_ns << " ns, " << c.at.readers
                                        << " readers");
        const model_costs_type costs = costs_at(measured, c.at);
        EXPECT_EQ(c.read_ns, costs.read_ns.value);
        EXPECT_EQ(c.exchange_ns.known, costs.exchange_ns.known);
        EXPECT_EQ(c.exchange_ns.value, costs.exchange_ns.value);
        EXPECT_EQ(c.add_ns.known, costs.add_ns.known);
        EXPECT_EQ(c.add_ns.value, costs.add_ns.value);
        EXPECT_EQ(250, costs.transfer_ns.value);
        EXPECT_EQ(3000, costs.wake_ns.value);
        EXPECT_EQ(1, costs.loop_ns.value);
    }
    EXPECT_FALSE(costs_at(measured, {.hold_ns = 0, .readers = 1, .bytes = 200}).read_ns.known);
}

// The kinds' own traits, priced: what each read takes and whether its
// writer holds the readers out, on the machine above at 8 bytes.
TEST(KindsPricedTest, EachKindsTraitsGiveItsTerms)
{
    struct kind_case {
        const char *kind;
        workload_model at;
        model_terms expected;
    };
    const std::vector<kind_case> cases{
        // Four handoffs of 250 beat (4 + 4 x 5) / 4, with or without writes:
        // the readers read the old copy beside the new one.
        {"atomic shared_ptr", {.hold_ns = 0, .readers = 4}, {999, 0, 0, 1, 0}},
        {"atomic shared_ptr", {.hold_ns = 0, .readers = 4, .writes = 100'000}, {999, 0, 0, 1, 0}},
        // The record, 4, and the sequence twice at 2: a read of 8 overlaps a
        // write of 254 at 0.0262 of the reads.
        {"seqlock", {.hold_ns = 0, .readers = 1, .writes = 100'000}, {4, 0, 0, 4, 8 * 0.0262 / (1 - 0.0262)}},
        // The line's 49 + 4; out 14 + 254 + a wake-up of 3,000 a write.
        {"reader-first", {.hold_ns = 0, .readers = 1, .writes = 100'000}, {49, 0, 53 * 0.3268 / (1 - 0.3268), 4, 0}},
        // The bias alone, 5 + 2 and the record's 4; at 100,000 writes a
        // second each scan of 4096 words of 2, and the read of 11 it waits
        // out, keeps the bias off for ten times 8,203 ns: always off, and
        // reader-first's read with the bias's load, out 16 + 254 + 3,000.
        {"biased", {.hold_ns = 0, .readers = 2}, {3.5, 0, 0, 2, 0}},
        {"biased", {.hold_ns = 0, .readers = 1, .writes = 100'000}, {49, 0, 53 * 0.327 / (1 - 0.327), 4, 0}},
        // Its writer spins: out 14 + 254 a write, beside fetch-adds' 29 + 4.
        {"phase-fair", {.hold_ns = 0, .readers = 1, .writes = 100'000}, {29, 0, 33 * 0.0268 / (1 - 0.0268), 4, 0}},
        {"one word", {.hold_ns = 0, .readers = 1, .writes = 100'000}, {0, 0, 0, 4, 0}},
        {"no guard", {.hold_ns = 0, .readers = 1, .writes = 100'000}, {0, 0, 0, 4, 0}},
    };
    const std::vector<kind_info> kinds = kind_infos();
    for (const kind_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.at.writes << " writes");
        // A kind this build left out (atomic shared_ptr under ThreadSanitizer) has nothing to price.
        const std::span<const absent_kind> absent = absent_kinds();
        if (std::any_of(absent.begin(), absent.end(),
                        [&c](const absent_kind &kind) { return std::strcmp(kind.name, c.kind) == 0; })) {
            continue;
        }
        const auto found = std::find_if(kinds.begin(), kinds.end(),
                                        [&c](const kind_info &kind) { return std::strcmp(kind.name, c.kind) == 0; });
        ASSERT_NE(kinds.end(), found);
        const prediction p = predict(*found, c.at, machine);
        ASSERT_TRUE(p.rate.known);
        EXPECT_DOUBLE_EQ(c.expected.transfer_ns, p.terms.transfer_ns);
        EXPECT_DOUBLE_EQ(c.expected.hold_ns, p.terms.hold_ns);
        EXPECT_DOUBLE_EQ(c.expected.writer_ns, p.terms.writer_ns);
        EXPECT_DOUBLE_EQ(c.expected.copy_ns, p.terms.copy_ns);
        EXPECT_DOUBLE_EQ(c.expected.retry_ns, p.terms.retry_ns);
    }
}

TEST(CheckWrongTermTest, KnowsNothingWithoutBothRates)
{
    const workload_model at{.hold_ns = 0, .readers = 4};
    const kind_info kind = kind_with("exchanges", exchanges);
    EXPECT_FALSE(check_prediction(kind, predict(kind, at, machine), {}, rate_only(4e9), at).ratio.known);
    EXPECT_FALSE(check_prediction(kind, prediction{}, rate_only(1e6), rate_only(4e9), at).ratio.known);
}

} // namespace
