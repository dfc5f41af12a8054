#include "companions/crossover/measure/machine_costs.hpp"

#include "companions/crossover/measure/cost_games.hpp"
#include "companions/crossover/measure/cost_loops.hpp"
#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"
#include "locks/marks.hpp"
#include "locks/record.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace {

// The fetch_adds, or barriers, that a batch times.
constexpr std::int64_t adds_per_batch = 4'096;
// A record's reads in a batch: about this many words read, at every size.
constexpr std::size_t words_per_batch = 1U << 18U;

// The calling thread's measures may take this share of the bound at most,
// and take far less; the transfers have the rest.
constexpr std::int64_t own_share = 4;

// The read's value is used, and any memory may have changed since: the
// compiler must make the next read again, and keep this one.
inline void keep_read(const void *address, int value)
{
    asm volatile("" : : "r"(address), "r"(value) : "memory");
}

// The barrier as a library written for x86 makes it. The compiler's own
// sequentially consistent fence is a locked add to the stack, an atomic.
void full_barrier()
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("mfence" : : : "memory");
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}

// One size's reads of subject, a batch at a time until deadline.
template <class record_type> figure reads_of(const record_type &subject, std::int64_t deadline)
{
    const std::size_t reads = std::max<std::size_t>(words_per_batch * sizeof(int) / subject.bytes(), 1);
    std::vector<double> each;
    keep_read(&subject, 0);
    while (each.size() < batches && (each.empty() || monotonic_ns() < deadline)) {
        const std::int64_t began = monotonic_ns();
        for (std::size_t i = 0; i < reads; ++i) {
            keep_read(&subject, subject.mark());
        }
        each.push_back(static_cast<double>(monotonic_ns() - began) / static_cast<double>(reads));
    }
    return median_figure(std::move(each));
}

} // namespace

std::vector<processor_pair> sample_pairs(const std::vector<int> &places, std::size_t most)
{
    const std::size_t count = places.size();
    if (count < 2) {
        return {};
    }
    const std::size_t total = std::min(most, count * (count - 1));
    // Starts step through the list by a stride prime to its length, near
    // its golden share, so that pairs at one distance start apart and never
    // twice at one place.
    std::size_t stride = std::max<std::size_t>(count * 618 / 1'000, 1);
    while (std::gcd(stride, count) != 1) {
        ++stride;
    }
    std::vector<processor_pair> pairs;
    pairs.reserve(total);
    for (std::size_t k = 0; k < total; ++k) {
        // Distances rise evenly from the neighbour, 1, to count - 1 round
        // the list: far ones, about count / 2 either way, in the middle.
        const std::size_t distance = 1 + k * (count - 1) / total;
        const std::size_t from = k * stride % count;
        pairs.push_back({places[from], places[(from + distance) % count]});
    }
    return pairs;
}

figure time_atomic(std::int64_t deadline)
{
    own_line line;
    keep_read(&line, 0);
    return median_figure(timed_batches(monotonic_ns, deadline, batches, adds_per_batch,
                                       [&line] { line.turn.fetch_add(1, std::memory_order_acq_rel); }));
}

figure time_barrier(std::int64_t deadline)
{
    // A lambda, not the function's address: the barrier inlined, with no call around it.
    return median_figure(timed_batches(monotonic_ns, deadline, batches, adds_per_batch, [] { full_barrier(); }));
}

std::vector<record_cost> record_reads(const std::vector<long> &bytes, std::int64_t deadline)
{
    std::vector<long> sizes{pair_bytes};
    for (const long each : bytes) {
        if (std::find(sizes.begin(), sizes.end(), each) == sizes.end()) {
            sizes.push_back(each);
        }
    }
    std::vector<record_cost> reads;
    for (const long each : sizes) {
        figure read_ns;
        if (each <= pair_bytes) {
            const record<2> pair(1);
            read_ns = reads_of(pair, deadline);
        } else {
            const sized_record subject(shape_of(static_cast<std::size_t>(each)), 1);
            read_ns = reads_of(subject, deadline);
        }
        reads.push_back({.bytes = each, .read_ns = read_ns});
    }
    return reads;
}

model_machine model_machine_of(const machine_costs &costs)
{
    return {.transfer_ns = costs.transfer_ns,
            .atomic_ns = costs.atomic_ns,
            .barrier_ns = costs.barrier_ns,
            .loop_ns = {},
            .wake_ns = costs.wake_ns,
            .reads = costs.reads,
            .lines = {}};
}

machine_costs measure_costs(const std::vector<int> &places, std::int64_t bound_ns, const std::vector<long> &bytes)
{
    const std::int64_t began = monotonic_ns();
    const std::int64_t end = began + bound_ns;
    const std::int64_t own_end = began + bound_ns / own_share;
    machine_costs costs;
    costs.atomic_ns = time_atomic(own_end);
    costs.barrier_ns = time_barrier(own_end);
    costs.reads = record_reads(bytes, own_end);
    costs.wake_ns = time_wake_up(sample_pairs(places, wake_pairs), own_end + bound_ns / own_share);
    costs.transfer_ns = time_transfer(sample_pairs(places, cost_pairs), end);
    return costs;
}

figure loop_ns_of(std::vector<double> bare, figure pair_read_ns)
{
    if (bare.empty() || !pair_read_ns.known) {
        return {};
    }
    const double median = median_of(std::span(bare));
    if (median <= 0) {
        return {};
    }
    return {std::max(0.0, static_cast<double>(ns_per_second) / median - pair_read_ns.value), true};
}
