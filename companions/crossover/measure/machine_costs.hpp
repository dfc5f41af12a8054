#pragma once

// The costs of this machine, measured, that a model of the kinds' reads a
// second is built from: a cache line's move between two processors, an
// atomic read-modify-write that no other thread contends, a full barrier,
// one read of a record at each size the sweep reads, and the shared word
// as a workload's readers change it. A file a game: the line's move in
// line_transfer.cpp, the wake-up in wake_up.cpp, the shared word in
// shared_line.cpp, the rest and the whole in machine_costs.cpp.

#include "common/read_steps.hpp"
#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Two distinct processors: a line moves from the first to the second.
struct processor_pair {
    int from = 0;
    int to = 0;
    friend bool operator==(const processor_pair &, const processor_pair &) = default;
};

// At most most ordered pairs of distinct processors of places, spread over
// the list: distances from the neighbour to the far side, starts all over
// it, none twice, and the same for the same list. None where fewer than two
// processors are given. Two give both ways.
std::vector<processor_pair> sample_pairs(const std::vector<int> &places, std::size_t most);

// The pairs that measure_costs times, at most.
constexpr std::size_t cost_pairs = 12;

// What measure_costs may take, in all.
constexpr std::int64_t cost_bound_ns = 200'000'000;

// The medians, in ns.
struct machine_costs {
    figure transfer_ns;             // one cache line, one way between two processors; unknown with fewer than two
    figure atomic_ns;               // one fetch_add on a line no other thread touches
    figure barrier_ns;              // one full barrier
    std::vector<record_cost> reads; // one mark() of a record, at each size the run reads
    figure wake_ns; // a futex wake, to the sleeper running on another processor; unknown with fewer than two
};

// What a transfer's game times its batches on, and what it calls before
// each move of the line: for a test, a clock of its own that counts the
// moves.
struct transfer_hooks {
    std::int64_t (*clock)() = monotonic_ns;
    void (*moved)() = nullptr;
};

// One way of a line's round trip over each pair, the median of the pairs',
// every wait ending by deadline (on monotonic_ns); unknown where no pair
// finished a batch in time.
figure time_transfer(const std::vector<processor_pair> &pairs, std::int64_t deadline, transfer_hooks hooks = {});

// One uncontended fetch_add, on the calling thread: its batches until
// deadline, one at least.
figure time_atomic(std::int64_t deadline);

// One full barrier, the instruction itself, on the calling thread: its
// batches until deadline, one at least.
figure time_barrier(std::int64_t deadline);

// A sleeper's wake-up over each pair: from the waker's futex wake on the
// first processor to the sleeper, asleep on the second, running again. The
// median of the pairs' medians, every wait ending by deadline; unknown where
// no pair woke in time.
figure time_wake_up(const std::vector<processor_pair> &pairs, std::int64_t deadline);

// The pairs that measure_costs wakes over, at most: each wake-up takes tens
// of microseconds, so fewer than the transfers.
constexpr std::size_t wake_pairs = 4;

// A game of the shared line: readers threads, pinned as crossover's readers
// are, each changing one word they share on its way into a read and out,
// turns ticks of spin between, for length_ns.
struct line_play {
    long readers = 1;
    shared_change change = shared_change::exchange;
    std::uint64_t turns = 0;
    std::uint64_t between_turns = 0; // spun after each read, outside it
    std::int64_t length_ns = 10'000'000;
};

// The time from a player's start to its first read at most.
constexpr std::int64_t line_start_ns = 2'000'000;

// The game's time a read, for all its readers together: the time from its
// start to its last read's end over their reads. Unknown where a player
// could not be pinned or none read.
figure shared_line_ns(const std::vector<int> &places, const line_play &play);

// One read of every word of a record of each size of bytes, and of the
// pair's, on the calling thread, each size's batches until deadline, one
// at least: a size of 8 bytes or fewer read as the pair's record, a larger
// one as a record sized at run time, as the kinds read them.
std::vector<record_cost> record_reads(const std::vector<long> &bytes, std::int64_t deadline);

// The costs as the model takes them, each record's read by its bytes, with
// no shared line played yet.
model_machine model_machine_of(const machine_costs &costs);

// The readers' loop around a read, beyond the pair's read, in ns: the bare
// loop's time a read (one over the median of its reads a second, one
// figure a repetition) less pair_read_ns, and none below nothing; unknown
// without either.
figure loop_ns_of(std::vector<double> bare, figure pair_read_ns);

// The costs, the transfers over sample_pairs(places, cost_pairs), the
// wake-ups over sample_pairs(places, wake_pairs), and the rest on the calling
// thread, the record's read at each size of bytes, within bound_ns of the
// call.
machine_costs measure_costs(const std::vector<int> &places, std::int64_t bound_ns, const std::vector<long> &bytes);
