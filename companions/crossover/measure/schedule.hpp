#pragma once

// The sweep's own decisions, apart from the threads and clocks that carry
// them out, so that the tests check each on inputs made up by hand: how many
// readers, in what order the cases run, where each thread runs, how a hold's
// length is corrected, and when a window opens and closes.

#include "companions/crossover/records.hpp"
#include "locks/write_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// The reader counts for processors: 1, 2, 4, ... below processors - 1, then
// processors - 1 itself, the most that leave one processor free, at most
// most; one reader on one processor.
std::vector<long> reader_counts_for(long processors, long most);

// The cases past the grid of holds for the rates and sizes asked for, the
// sum alone inside each read: at 8 bytes each rate but 0, with one reader
// and with the most; past 8 bytes each size at each rate, with the most
// readers. A case with writes leaves a processor to each writer as well as
// the coordinator's, so its most readers are processors - 1 - writers, and
// at least one. The rates and sizes in the order given.
std::vector<mix_point> mix_points_for(const std::vector<long> &writes, const std::vector<long> &bytes, long processors,
                                      long most, long writers = 1);

// The most readers a workload may have: one processor is the
// coordinator's, and with writes one each writer's, where there are
// processors for them all; one at least.
long workload_most_readers(long processors, long writes, long writers = 1);

// The plan of writer (from 0) of writers that share writes a second over
// [start, end): every writers-th due time of one writer's plan at that
// rate, from the writer-th, so that together they keep the rate.
write_plan writer_plan(std::int64_t start, std::int64_t end, long writes, long writer, long writers);

// Its readers where none are asked for: two fewer than the processors, one
// at least, most at most.
long workload_readers(long processors, long most);

// A uniform draw from 0 to bound - 1, by rejection: the standard library's
// distributions differ between libraries, and a seed must repeat a run
// anywhere.
std::uint64_t draw_below(std::mt19937_64 *random, std::uint64_t bound);

// Fisher and Yates' shuffle, uniform over every order.
void shuffle(std::vector<std::size_t> *order, std::mt19937_64 *random);

// The processor of reader (from 0) among places, the processors the sweep
// may use: the first is the coordinator's, and the readers take the others
// in turn, sharing the first only where there is no other.
int reader_place(std::size_t reader, const std::vector<int> &places);

// The order of the cases 0 to cases - 1 in each repetition: a shuffle of
// them all, drawn afresh each repetition from one generator seeded once.
std::vector<std::vector<std::size_t>> case_orders(std::size_t cases, long repetitions, std::uint64_t seed);

// A retry that measures fewer than this share of its cases unmarked ends
// its repetition's retries: beside busy loops on every processor a retry
// unmarked some 1 % of them, on an idle machine most.
constexpr double least_recovered = 0.25;

// Runs each repetition's order once, then the cases it found marked again,
// in the same order, up to retries times or until none is; the retries of
// a repetition end once one measures under least_recovered of its cases
// unmarked: it found the machine busy, not unlucky, and another would take
// as long for as little. attempt(cases, repetition, attempt) runs the
// cases and returns those marked, in order.
template <class attempt_type>
void run_repetitions(const std::vector<std::vector<std::size_t>> &orders, long retries, attempt_type attempt)
{
    for (std::size_t rep = 0; rep < orders.size(); ++rep) {
        std::vector<std::size_t> marked = attempt(orders[rep], static_cast<long>(rep), 0L);
        for (long again = 1; again <= retries && !marked.empty(); ++again) {
            const std::vector<std::size_t> still = attempt(marked, static_cast<long>(rep), again);
            const auto retried = static_cast<double>(marked.size());
            const bool busy = retried - static_cast<double>(still.size()) < least_recovered * retried;
            marked = busy ? std::vector<std::size_t>{} : still;
        }
    }
}

// The next estimate of a hold's ticks, given that a read with estimate
// ticks took read_ns and one with the sum alone alone_ns: scaled by nominal
// over what the ticks took, the difference, by at most a factor of four
// either way; unchanged where they took no time at all.
double corrected_ticks(double estimate, double nominal_ns, double read_ns, double alone_ns);

// A calibration probe's length for a hold: the window, at least least_ns,
// and at least probe_reads of the hold, so that reads begin inside it
// however long the hold: one shorter than its hold counts none.
constexpr std::int64_t probe_reads = 40;
std::int64_t probe_length(std::int64_t window_ns, std::int64_t hold_ns, std::int64_t least_ns);

// A hold's ticks as calibrated, and the time they were measured to add to
// a read, past the sum alone.
struct calibrated_hold {
    double ticks = 0;
    double measured_ns = 0;
};

// How a hold is calibrated: each probe probe_length(window, the hold,
// least_ns) long, the ticks corrected corrections times.
struct calibration {
    std::int64_t window_ns = 0;
    std::int64_t least_ns = 0;
    int corrections = 0;
};

// Calibrates a hold of nominal_ns from guess ticks: corrected by what a
// probe measured them to take (ns_per_read(ticks, probe_ns), the ns a read
// under no guard took in a probe of probe_ns with that many ticks of hold,
// over alone_ns, the sum alone's), then probed once more for what they take.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a length, ticks, then a time, each named for what it is
template <class probe_type> calibrated_hold calibrate_hold(std::int64_t nominal_ns, double guess, double alone_ns,
                                                           const calibration &how, probe_type ns_per_read)
{
    const std::int64_t probe_ns = probe_length(how.window_ns, nominal_ns, how.least_ns);
    const auto nominal = static_cast<double>(nominal_ns);
    double estimate = guess;
    for (int i = 0; i < how.corrections; ++i) {
        estimate = corrected_ticks(estimate, nominal, ns_per_read(estimate, probe_ns), alone_ns);
    }
    return {.ticks = estimate, .measured_ns = ns_per_read(estimate, probe_ns) - alone_ns};
}

// A window's times, in ns on CLOCK_MONOTONIC: it opens at start and closes
// at end, and a reader past the end goes on for the others for at most grace.
struct window_times {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t grace = 0;
};

// The times of a window of window_ns posted at now: it opens a lead after
// now, so that every reader is awake and reading at full pace by then, and
// its grace is its own length, but at most 2 ms: a reader that never came
// must not keep the rest spinning.
window_times window_after(std::int64_t now, std::int64_t window_ns);
