#pragma once

// What the measures of the machine's costs share: a line of their own, the
// batches each times, how often a spin reads the clock, a figure from their
// median, and the median over processor pairs.

#include "common/median.hpp"
#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

constexpr std::size_t line_bytes = 64;

// Batches of each measure, whose median is its figure; the transfers run
// one more first, that warms the line and waits out the answerer's start.
constexpr std::size_t batches = 9;

// A wait reads the clock this seldom, so that the clock does not delay
// seeing the line arrive.
constexpr unsigned spins_per_clock = 1'024;

// A line of its own: nothing else on it moves with it.
struct alignas(line_bytes) own_line {
    std::atomic<std::int64_t> turn{0};
};
static_assert(sizeof(own_line) == line_bytes);

// The median of each pair's figure, the pairs timed one after another,
// each by its share of the time left until deadline.
template <class pair_figure_type>
figure over_pairs(const std::vector<processor_pair> &pairs, std::int64_t deadline, pair_figure_type pair_figure)
{
    std::vector<double> each;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::int64_t now = monotonic_ns();
        const auto left = static_cast<std::int64_t>(pairs.size() - i);
        const figure one = pair_figure(pairs[i], now + std::max<std::int64_t>(deadline - now, 0) / left);
        if (one.known) {
            each.push_back(one.value);
        }
    }
    return median_figure(std::move(each));
}
