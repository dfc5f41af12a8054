// The costs crossover measures of the machine: which pairs of processors it
// times, that each measure ends in time and gives a figure where it can,
// what its loops count on clocks and words of the tests' own, and that a
// figure agrees with a second, plain measure of the same cost by more than
// any load on the machine could move either. How fast the machine is, no
// test here judges.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/measure/cost_loops.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/measure/tick_clock.hpp"
#include "locks/clock.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

void PrintTo(const processor_pair &pair, std::ostream *out)
{
    *out << pair.from << "->" << pair.to;
}

namespace {

// Generous beside any bound given: a measure past it has hung.
constexpr std::int64_t hung_ns = 5 * ns_per_second;

// Long enough that on a busy machine each pair's two threads still get
// their processors inside their share of it; an idle one ends far sooner.
constexpr std::int64_t busy_bound_ns = ns_per_second;

// A processor past every allowed one: pinning a thread to it fails, and the
// thread gives up without answering its partner.
constexpr int no_processor = 1'023;

std::vector<int> processors(std::size_t count)
{
    // Every other number, so that a place in the list is not its processor.
    std::vector<int> places(count);
    for (std::size_t i = 0; i < count; ++i) {
        places[i] = static_cast<int>(2 * i);
    }
    return places;
}

// The distance of two places round the list, the shorter way.
std::size_t apart(const std::vector<int> &places, const processor_pair &pair)
{
    const auto at = [&places](int cpu) {
        return static_cast<std::size_t>(std::find(places.begin(), places.end(), cpu) - places.begin());
    };
    const std::size_t from = at(pair.from);
    const std::size_t to = at(pair.to);
    const std::size_t forward = (to + places.size() - from) % places.size();
    return std::min(forward, places.size() - forward);
}

void expect_positive(const figure &cost, const char *what)
{
    EXPECT_TRUE(cost.known) << what;
    EXPECT_TRUE(std::isfinite(cost.value)) << what << " " << cost.value;
    EXPECT_GT(cost.value, 0) << what;
}

struct pairs_case {
    std::size_t processors = 0;
    std::size_t most = 0;
    std::size_t expected = 0; // pairs
};

// Fewer than two processors give none; two give both ways; more give
// most, or every ordered pair where there are fewer.
TEST(SamplePairsTest, GivesAtMostMostOfDistinctProcessorsOfTheList)
{
    const std::vector<pairs_case> cases{
        {0, 12, 0},  {1, 12, 0},   {2, 12, 2},   {2, 1, 1},    {3, 12, 6}, {4, 12, 12},
        {5, 12, 12}, {16, 12, 12}, {16, 16, 16}, {64, 12, 12}, {64, 0, 0}, {128, 200, 200},
    };
    for (const pairs_case &each : cases) {
        SCOPED_TRACE(testing::Message() << each.processors << " processors, at most " << each.most);
        const std::vector<int> places = processors(each.processors);
        const std::vector<processor_pair> pairs = sample_pairs(places, each.most);
        EXPECT_EQ(each.expected, pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_NE(pairs[i].from, pairs[i].to);
            EXPECT_NE(places.end(), std::find(places.begin(), places.end(), pairs[i].from));
            EXPECT_NE(places.end(), std::find(places.begin(), places.end(), pairs[i].to));
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_NE(pairs[j], pairs[i]);
            }
        }
        EXPECT_EQ(pairs, sample_pairs(places, each.most)) << "the same list, the same sample";
    }
}

TEST(SamplePairsTest, TwoProcessorsGiveBothWays)
{
    const std::vector<processor_pair> pairs = sample_pairs({3, 7}, cost_pairs);
    EXPECT_EQ((std::vector<processor_pair>{{3, 7}, {7, 3}}), pairs);
}

// Neighbours alone would time one level of the caches; a sample must reach
// across the list too, and start from all over it.
TEST(SamplePairsTest, SpreadsOverTheList)
{
    for (const std::size_t count : {4U, 8U, 15U, 16U, 64U, 96U}) {
        SCOPED_TRACE(testing::Message() << count << " processors");
        const std::vector<int> places = processors(count);
        const std::vector<processor_pair> pairs = sample_pairs(places, cost_pairs);
        std::size_t nearest = count;
        std::size_t farthest = 0;
        std::vector<int> starts;
        for (const processor_pair &pair : pairs) {
            nearest = std::min(nearest, apart(places, pair));
            farthest = std::max(farthest, apart(places, pair));
            starts.push_back(pair.from);
        }
        EXPECT_EQ(1U, nearest);
        EXPECT_GE(farthest, count / 2 - 1);
        std::sort(starts.begin(), starts.end());
        const auto first_start = static_cast<std::size_t>(starts.front() / 2);
        const auto last_start = static_cast<std::size_t>(starts.back() / 2);
        EXPECT_LT(first_start, count / 4) << "starts in the list's first quarter";
        EXPECT_GE(last_start, count * 3 / 4 - 1) << "and its last";
    }
}

// Briefly, on this machine's processors: every figure on the calling thread
// is there, the transfer where a pair met in time, and the whole ends about
// its bound, not long after.
TEST(MachineCostsTest, MeasuresEveryCostWithinItsBound)
{
    const std::int64_t began = monotonic_ns();
    const machine_costs costs = measure_costs(allowed_processors(), busy_bound_ns, {64, 200, 16'384});
    const std::int64_t took = monotonic_ns() - began;
    EXPECT_LT(took, hung_ns);
    expect_positive(costs.atomic_ns, "atomic");
    // The pair's read first, for the loop's cost, then each size asked.
    std::vector<long> sizes;
    for (const record_cost &read : costs.reads) {
        SCOPED_TRACE(testing::Message() << read.bytes << " bytes");
        expect_positive(read.read_ns, "record read");
        sizes.push_back(read.bytes);
    }
    EXPECT_EQ((std::vector<long>{8, 64, 200, 16'384}), sizes);
    // Where other threads keep every pair's processors busy, no batch may
    // end in time: then the transfer is unknown, and that is no fault.
    if (allowed_processors().size() >= 2 && costs.transfer_ns.known) {
        expect_positive(costs.transfer_ns, "transfer");
    }
    if (allowed_processors().size() >= 2 && costs.wake_ns.known) {
        expect_positive(costs.wake_ns, "wake-up");
    }
}

// With one processor there is no pair: no transfer, rather than one timed
// on a processor with itself.
TEST(MachineCostsTest, OneProcessorLeavesTheTransferUnknown)
{
    const machine_costs costs = measure_costs({allowed_processors().front()}, cost_bound_ns, {});
    EXPECT_FALSE(costs.transfer_ns.known) << costs.transfer_ns.value;
    EXPECT_FALSE(costs.wake_ns.known) << costs.wake_ns.value;
    expect_positive(costs.atomic_ns, "atomic");
    EXPECT_FALSE(time_transfer({}, monotonic_ns() + cost_bound_ns).known);
}

// A thread that never gets its processor must not hang the measure: its
// partner's waits end at the deadline, and the pair gives nothing.
TEST(MachineCostsTest, APairThatNeverMeetsEndsAtTheDeadline)
{
    const std::int64_t began = monotonic_ns();
    const figure cost = time_transfer({{allowed_processors().front(), no_processor}}, began + cost_bound_ns / 4);
    EXPECT_LT(monotonic_ns() - began, hung_ns);
    EXPECT_FALSE(cost.known) << cost.value;
    // Either side of a wake-up that cannot be pinned.
    for (const processor_pair pair : {processor_pair{allowed_processors().front(), no_processor},
                                      processor_pair{no_processor, allowed_processors().front()}}) {
        const std::int64_t start = monotonic_ns();
        const figure wake = time_wake_up({pair}, start + cost_bound_ns / 4);
        EXPECT_LT(monotonic_ns() - start, hung_ns);
        EXPECT_FALSE(wake.known) << wake.value;
    }
}

// A second way to time a wake-up: two pinned threads that take turns
// blocked in a pipe's read, each woken by the other's write. A turn is a
// wake-up with a write and a read's return around it.
struct pipe_game {
    std::array<int, 2> there{-1, -1};
    std::array<int, 2> back{-1, -1};
    processor_pair pair;
    int rounds = 0;
    bool pinned = false;
};

void *echo(void *arg)
{
    auto *game = static_cast<pipe_game *>(arg);
    game->pinned = pinto(pthread_self(), game->pair.to) == 0;
    char byte = 0;
    for (int round = 0; round < game->rounds; ++round) {
        if (read(game->there[0], &byte, 1) != 1 || write(game->back[1], &byte, 1) != 1) {
            return nullptr;
        }
    }
    return nullptr;
}

// Half the median round trip, or unknown where a thread was not pinned.
figure pipe_turn_ns(processor_pair pair)
{
    constexpr int rounds = 64;
    pipe_game game{.pair = pair, .rounds = rounds};
    if (pipe(game.there.data()) != 0 || pipe(game.back.data()) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    pthread_t echoer{};
    EXPECT_EQ(0, pthread_create(&echoer, nullptr, echo, &game));
    pthread_t self = pthread_self();
    cpu_set_t was;
    EXPECT_EQ(0, pthread_getaffinity_np(self, sizeof(was), &was));
    const bool pinned = pinto(self, pair.from) == 0;
    std::vector<double> trips;
    char byte = 1;
    for (int round = 0; round < rounds; ++round) {
        const std::int64_t sent = monotonic_ns();
        if (write(game.there[1], &byte, 1) != 1 || read(game.back[0], &byte, 1) != 1) {
            break;
        }
        trips.push_back(static_cast<double>(monotonic_ns() - sent) / 2);
    }
    EXPECT_EQ(0, pthread_join(echoer, nullptr));
    EXPECT_EQ(0, pthread_setaffinity_np(self, sizeof(was), &was));
    for (const int end : {game.there[0], game.there[1], game.back[0], game.back[1]}) {
        close(end);
    }
    if (!pinned || !game.pinned || trips.empty()) {
        return {};
    }
    return median_figure(std::move(trips));
}

// The futex wake-up against the pipe's turn, on one pair: each is a sleeper
// woken by a thread on another processor, so the two agree within a few
// times, the pipe's a little longer for its write and read. A busy machine
// can delay either, so the pair has a few tries to agree.
TEST(WakeUpTest, AgreesWithAPipesTurn)
{
    const std::vector<int> places = allowed_processors();
    if (places.size() < 2) {
        GTEST_SKIP() << "one processor: no pair to wake across";
    }
    const processor_pair pair{places[0], places[1]};
    constexpr int tries = 5;
    figure wake;
    figure turn;
    bool agreed = false;
    for (int attempt = 0; attempt < tries && !agreed; ++attempt) {
        wake = time_wake_up({pair}, monotonic_ns() + cost_bound_ns);
        turn = pipe_turn_ns(pair);
        agreed =
            wake.known && turn.known && wake.value > 0 && wake.value * 4 >= turn.value && wake.value <= 4 * turn.value;
    }
    EXPECT_TRUE(agreed) << "futex wake-up " << wake.value << " ns, the pipe's turn " << turn.value << " ns";
}

// The shared word's figure is the time a read took, for all its readers
// together: one reader that spins at least a millisecond each read takes at
// least that a read, however many reads run past the game's end. A player
// that a busy machine starts only after the end reads nothing, and the
// figure is unknown, as it always is for a game with no time to read in.
TEST(SharedLineTest, OneReaderTakesAtLeastItsHoldARead)
{
    // The ticks of a millisecond at least, whatever the scheduler does: the
    // count begins before the clock's first read and ends after its last.
    constexpr std::int64_t hold_ns = ns_per_second / 1'000;
    const std::uint64_t first_ticks = ticks();
    const std::int64_t first_ns = monotonic_ns();
    while (monotonic_ns() < first_ns + hold_ns) {
    }
    const std::uint64_t turns = ticks() - first_ticks;
    for (const shared_change change : {shared_change::exchange, shared_change::add}) {
        line_play play{.readers = 1, .change = change, .turns = turns, .length_ns = 10 * hold_ns};
        const figure line = shared_line_ns(allowed_processors(), play);
        if (line.known) {
            EXPECT_GE(line.value, 0.95 * static_cast<double>(hold_ns));
        }
        play.length_ns = 0;
        const figure none = shared_line_ns(allowed_processors(), play);
        EXPECT_FALSE(none.known) << none.value;
    }
}

// Each batch's figure is its time over its operations, as the operation
// itself counts them: most batches, or one where the deadline has passed.
TEST(CostLoopsTest, ABatchsFigureIsItsTimeOverItsOperations)
{
    std::int64_t ops = 0;
    const auto clock = [&ops] { return 7 * ops; };
    const auto op = [&ops] { ++ops; };
    const std::vector<double> each = timed_batches(clock, 1'000'000, 9, 4'096, op);
    EXPECT_EQ(9 * 4'096, ops);
    ASSERT_EQ(9U, each.size());
    for (const double cost : each) {
        EXPECT_DOUBLE_EQ(7, cost);
    }
    ops = 0;
    EXPECT_EQ(1U, timed_batches(clock, -1, 9, 100, op).size());
    EXPECT_EQ(100, ops);
}

// A shared word that counts what is done to it; its first compare-exchange
// fails, as one does where another reader changed the word first.
struct counted_word {
    std::int64_t value = 0;
    int loads = 0;
    int fetch_adds = 0;
    int exchanges = 0; // compare-exchanges that changed the word
    int failed = 0;
    std::int64_t load(std::memory_order /*order*/)
    {
        ++loads;
        return value;
    }
    void fetch_add(std::int64_t by, std::memory_order /*order*/)
    {
        ++fetch_adds;
        value += by;
    }
    bool compare_exchange_weak(std::int64_t &expected, std::int64_t desired, std::memory_order /*success*/,
                               std::memory_order /*failure*/)
    {
        if (failed == 0 || expected != value) {
            ++failed;
            expected = value;
            return false;
        }
        ++exchanges;
        value = desired;
        return true;
    }
};

// A read of the shared line's game changes the word twice, on its way in
// and on its way out, the hold between: by fetch-adds in the game of adds,
// by compare-exchanges, made again where one failed, in the other.
TEST(CostLoopsTest, AReadChangesTheSharedWordOnItsWayInAndOut)
{
    struct change_case {
        shared_change change;
        int fetch_adds;
        int exchanges;
    };
    for (const change_case &c : {change_case{shared_change::add, 2, 0}, change_case{shared_change::exchange, 0, 2}}) {
        SCOPED_TRACE(c.change == shared_change::add ? "add" : "exchange");
        counted_word word{.value = 5};
        int holds = 0;
        shared_line_read(&word, c.change, [&] {
            ++holds;
            EXPECT_EQ(6, word.value) << "changed on the way in";
            EXPECT_EQ(c.fetch_adds / 2, word.fetch_adds);
            EXPECT_EQ(c.exchanges / 2, word.exchanges);
        });
        EXPECT_EQ(1, holds);
        EXPECT_EQ(5, word.value) << "and back on the way out";
        EXPECT_EQ(c.fetch_adds, word.fetch_adds);
        EXPECT_EQ(c.exchanges, word.exchanges);
    }
}

// The moves of the line, counted as the players make them, and a clock of
// 10 ns a move: the game's figure is one move's time, 10 ns, whatever the
// machine.
std::atomic<std::int64_t> moves{0};

TEST(MachineCostsTest, ATransferIsOneMoveOfTheLine)
{
    const std::vector<int> places = allowed_processors();
    if (places.size() < 2) {
        GTEST_SKIP() << "one processor: no pair to play";
    }
    const transfer_hooks counted{.clock = [] { return 10 * moves.load(std::memory_order_relaxed); },
                                 .moved = [] { moves.fetch_add(1, std::memory_order_relaxed); }};
    const figure cost = time_transfer({{places[0], places[1]}}, monotonic_ns() + busy_bound_ns, counted);
    // Where the machine kept the pair apart until the deadline, no batch ended.
    if (cost.known) {
        EXPECT_DOUBLE_EQ(10, cost.value);
    }
    EXPECT_GT(moves.load(), 0);
}

// Each record's read is labelled by its bytes, the size the sweep reads:
// the pair's first, then each size asked, once.
TEST(MachineCostsTest, TheModelTakesEachRecordsReadAtItsBytes)
{
    machine_costs costs;
    costs.reads = record_reads({64, 200, 64, 4'096}, monotonic_ns());
    const model_machine machine = model_machine_of(costs);
    const std::vector<long> bytes{8, 64, 200, 4'096};
    ASSERT_EQ(bytes.size(), machine.reads.size());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(bytes[size], machine.reads[size].bytes);
        EXPECT_TRUE(machine.reads[size].read_ns.known) << bytes[size] << " bytes";
    }
}

// The least of tries of count calls of op, timed on the standard library's
// clock: a measure of its own, which a busy machine lengthens only where it
// stops every try.
template <class op_type> double least_of(op_type op)
{
    constexpr int tries = 32;
    constexpr int count = 4'096;
    double least = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            op();
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - began;
        least = attempt == 0 ? took.count() / count : std::min(least, took.count() / count);
    }
    return least;
}

// The atomic's figure, a median, against the least of a plain loop of
// fetch-adds: a busy machine only lengthens a median, and lengthens one of
// nine batches sixteen times only where it stops most of them, so the two
// agree within a factor of sixteen however loaded the machine.
TEST(MachineCostsTest, TheAtomicAgreesWithAPlainLoopOfFetchAdds)
{
    std::atomic<std::int64_t> word{0};
    const double least = least_of([&word] { word.fetch_add(1, std::memory_order_acq_rel); });
    const figure atomic = time_atomic(monotonic_ns() + busy_bound_ns);
    ASSERT_TRUE(atomic.known);
    EXPECT_GT(atomic.value, least / 4) << least;
    EXPECT_LT(atomic.value, least * 16) << least;
}

// A full barrier waits for the stores before it, which a loop of compiler
// fences never does: some ten times as long, more on most machines, however
// busy. Its figure, which load only lengthens, is above twice the least
// of the loop of fences, which load seldom lengthens at all.
TEST(MachineCostsTest, TheBarrierCostsMoreThanACompilerFence)
{
    // The compiler keeps every one: the loop is not folded away.
    const double fence = least_of([] { asm volatile("" : : : "memory"); });
    const figure barrier = time_barrier(monotonic_ns() + busy_bound_ns);
    ASSERT_TRUE(barrier.known);
    EXPECT_GT(barrier.value, 2 * fence) << fence;
}

} // namespace

// The bare loop's time a read, less the pair's read: 1e9 / 4e8 - 2.
TEST(MachineLoopTest, TheLoopIsTheBareLoopLessThePairsRead)
{
    EXPECT_DOUBLE_EQ(0.5, loop_ns_of({5e8, 4e8, 1e8}, {2, true}).value);
    EXPECT_DOUBLE_EQ(0.5, loop_ns_of({5e8, 3e8}, {2, true}).value);
    // A bare loop faster than the read alone leaves the loop nothing.
    EXPECT_DOUBLE_EQ(0, loop_ns_of({1e9}, {2, true}).value);
    EXPECT_FALSE(loop_ns_of({}, {2, true}).known);
    EXPECT_FALSE(loop_ns_of({4e8}, {}).known);
    EXPECT_FALSE(loop_ns_of({0}, {2, true}).known);
}
