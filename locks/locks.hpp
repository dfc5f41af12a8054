#pragma once

// The ways to guard apple's pair of integers, side by side (kinds.hpp), and
// what the programs that measure them share: the clock, the kinds this build
// left out, and a set of waits summed up by the project's one median.

#include "locks/clock.hpp"
#include "locks/kinds.hpp"

#include <cstdint>
#include <span>

// The median, the 99th percentile and the longest of a set of waits, in
// microseconds.
struct wait_summary {
    double median_us = 0;
    double p99_us = 0;
    double longest_us = 0;
};

// Sorts waits, given in nanoseconds, and sums them up: the median as
// median_of gives it, the 99th percentile as percentile_of gives it, and the
// longest; all are 0 for no waits.
wait_summary summarise_waits(std::span<std::int64_t> waits_ns);
