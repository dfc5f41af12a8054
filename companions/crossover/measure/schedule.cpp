#include "companions/crossover/measure/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// A correction of a hold's ticks moves them by at most this factor, so that
// one probe that the machine disturbed cannot throw the estimate far.
constexpr double most_correction = 4;

// Readers woken and reading before a window opens.
constexpr std::int64_t lead_ns = 2'000'000;
// The most a reader goes on past the end for the others.
constexpr std::int64_t max_grace_ns = 2'000'000;

} // namespace

std::vector<long> reader_counts_for(long processors, long most)
{
    const long greatest = std::clamp(processors - 1, 1L, most);
    std::vector<long> counts;
    for (long count = 1; count < greatest; count *= 2) {
        counts.push_back(count);
    }
    counts.push_back(greatest);
    return counts;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): rates then sizes, the order of the options
std::vector<mix_point> mix_points_for(const std::vector<long> &writes, const std::vector<long> &bytes, long processors,
                                      long most, long writers)
{
    const long alone = std::clamp(processors - 1, 1L, most);
    const long beside_writer = std::clamp(processors - 1 - writers, 1L, most);
    std::vector<mix_point> points;
    const auto add = [&points](long rate, long size, long readers) {
        const bool twice = std::any_of(points.begin(), points.end(), [&](const mix_point &point) {
            return point.writes_per_second == rate && point.bytes == size && point.readers == readers;
        });
        if (!twice) {
            points.push_back({.writes_per_second = rate, .bytes = size, .readers = readers});
        }
    };
    for (const long size : bytes) {
        for (const long rate : writes) {
            if (size == 8 && rate == 0) {
                continue; // the grid of holds has it
            }
            const long readers = rate > 0 ? beside_writer : alone;
            if (size == 8) {
                add(rate, size, 1);
            }
            add(rate, size, readers);
        }
    }
    return points;
}

long workload_most_readers(long processors, long writes, long writers)
{
    // With no processor for each writer beside a reader, no writer runs:
    // its rows say so.
    const long room = writes > 0 && processors >= 2 + writers ? writers : 0;
    return std::max(processors - 1 - room, 1L);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the window's ends, then the rate and the writers, each named
write_plan writer_plan(std::int64_t start, std::int64_t end, long writes, long writer, long writers)
{
    write_plan plan = plan_for(start, end, writes);
    plan.start += writer * plan.every_ns;
    plan.every_ns *= writers;
    return plan;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): processors, then the most readers, each named
long workload_readers(long processors, long most)
{
    return std::clamp(processors - 2, 1L, std::max(most, 1L));
}

std::uint64_t draw_below(std::mt19937_64 *random, std::uint64_t bound)
{
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        const std::uint64_t drawn = (*random)();
        if (drawn < limit) {
            return drawn % bound;
        }
    }
}

void shuffle(std::vector<std::size_t> *order, std::mt19937_64 *random)
{
    for (std::size_t i = order->size(); i > 1; --i) {
        // Below i, so within a size_t of any width.
        std::swap((*order)[i - 1], (*order)[static_cast<std::size_t>(draw_below(random, i))]);
    }
}

int reader_place(std::size_t reader, const std::vector<int> &places)
{
    return places[(reader + 1) % places.size()];
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a count of cases, of repetitions, then the seed, each named
std::vector<std::vector<std::size_t>> case_orders(std::size_t cases, long repetitions, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::vector<std::size_t>> orders;
    for (long rep = 0; rep < repetitions; ++rep) {
        std::vector<std::size_t> order(cases);
        for (std::size_t i = 0; i < cases; ++i) {
            order[i] = i;
        }
        shuffle(&order, &random);
        orders.push_back(std::move(order));
    }
    return orders;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): ticks, then three times in ns, each named for what it is
double corrected_ticks(double estimate, double nominal_ns, double read_ns, double alone_ns)
{
    const double took_ns = read_ns - alone_ns;
    if (took_ns <= 0) {
        return estimate;
    }
    return std::clamp(estimate * nominal_ns / took_ns, estimate / most_correction, estimate * most_correction);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): three lengths, each named for what it is
std::int64_t probe_length(std::int64_t window_ns, std::int64_t hold_ns, std::int64_t least_ns)
{
    return std::max({window_ns, least_ns, probe_reads * hold_ns});
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a time, then a length, each named for what it is
window_times window_after(std::int64_t now, std::int64_t window_ns)
{
    const std::int64_t start = now + lead_ns;
    return {.start = start, .end = start + window_ns, .grace = std::min(window_ns, max_grace_ns)};
}
