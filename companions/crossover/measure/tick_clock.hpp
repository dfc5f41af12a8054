#pragma once

// The processor's own count of time, that a read's work is measured in.

#include "locks/clock.hpp"

#include <cstdint>

// On x86 the time-stamp counter, which ticks at one rate whatever the core's
// speed, and costs a few ns to read; elsewhere CLOCK_MONOTONIC's ns.
inline std::uint64_t ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return static_cast<std::uint64_t>(monotonic_ns());
#endif
}

// Keeps a thread busy for a number of ticks, reading the counter every turn:
// a read costs a few ns, and a count of turns alone would go faster or slower
// with the core's speed and its neighbour's work.
inline void spin(std::uint64_t count)
{
    const std::uint64_t until = ticks() + count;
    while (ticks() < until) {
    }
}

// Ticks to a nanosecond, against CLOCK_MONOTONIC: the first guess, which
// the readers' own windows then correct.
double ticks_per_ns();
