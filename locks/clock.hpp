#pragma once

// The one clock that every deadline and window uses, CLOCK_MONOTONIC, in
// nanoseconds, and the few ways to spend time on it.

#include "common/units.hpp"

#include <cstdint>
#include <ctime>

// Nanoseconds on CLOCK_MONOTONIC.
std::int64_t monotonic_ns();

// Nanoseconds of processor time the calling thread has had.
std::int64_t thread_cpu_ns();

// The time ns on CLOCK_MONOTONIC, as the pthread timed calls take it.
inline timespec timespec_at(std::int64_t ns)
{
    return timespec{.tv_sec = static_cast<time_t>(ns / ns_per_second),
                    .tv_nsec = static_cast<long>(ns % ns_per_second)};
}

// Keeps the thread on its core for about ns nanoseconds, reading the clock
// as it goes: for work long beside a clock read (writerwait's 10 us).
void busy_for(std::int64_t ns);

// Sleeps until when, on CLOCK_MONOTONIC, and on through any signal that
// wakes it early.
void sleep_until(std::int64_t when);
