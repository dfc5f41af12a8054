#pragma once

// What writerwait counts of each ask and each kind's run, apart from the
// threads that make them, so that the tests check every count on asks and
// runs made up by hand.

#include "locks/clock.hpp"

#include <cstddef>
#include <cstdint>

// The writer's asks: each is granted in time, granted late, or starved.
struct ask_counts {
    std::size_t asked = 0;
    std::size_t in_time = 0; // granted within the bound
    std::size_t late = 0;    // granted after it: only where nothing bounds the ask
};

// One ask that waited waited_ns for the bound of bound_ns: a grant past the
// bound is late, not in time, however it was asked.
inline void count_ask(ask_counts *counts, bool granted, std::int64_t waited_ns, std::int64_t bound_ns)
{
    ++counts->asked;
    counts->in_time += granted && waited_ns <= bound_ns ? 1 : 0;
    counts->late += granted && waited_ns > bound_ns ? 1 : 0;
}

// The asks that were never granted.
inline std::size_t starved_of(const ask_counts &counts)
{
    return counts.asked - counts.in_time - counts.late;
}

// How many a second, of count over a run of run_ns.
inline double per_second(std::uint64_t count, std::int64_t run_ns)
{
    return static_cast<double>(count) * static_cast<double>(ns_per_second) / static_cast<double>(run_ns);
}

// The reads a kind lost against base's reads a second, in percent: 0 for as
// many, more for fewer.
inline double lost_percent(double reads, double base)
{
    return 100 * (1 - reads / base);
}
