#pragma once

// The ways to guard apple's pair of integers, side by side (kinds.hpp), and
// what the programs that measure them share: the clock, and the median.

#include "locks/clock.hpp"
#include "locks/kinds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// The median and the longest of a set of waits, in microseconds.
struct waitsummary {
    double medianus = 0;
    double longestus = 0;
};

// Sorts values and gives their median: for an even number of them the mean
// of the middle two; 0 for none.
template <class Value> double medianof(std::span<Value> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.empty()) {
        return 0;
    }
    if (values.size() % 2 == 1) {
        return static_cast<double>(values[middle]);
    }
    return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

// Sorts waits, given in nanoseconds, and sums them up: the median as
// medianof gives it, and the longest; both are 0 for no waits.
waitsummary summarisewaits(std::span<std::int64_t> waitsns);
