// The apple_locks library's code: the kinds this build left out and why, the
// summary of waits, and the clock.

#include "locks/locks.hpp"

#include "common/median.hpp"

#include <array>
#include <cerrno>
#include <ctime>

namespace {

// Times and summarises waits: monotonic_ns supplies the clock busy_for spins on, sleep_until
// sleeps to an instant on that same clock, and summarise_waits turns nanoseconds into
// microseconds.
constexpr std::array absent = {
#if !APPLE_HAVE_TBB
    absent_kind{"fair", APPLE_TSAN != 0 ? "ThreadSanitizer" : "libtbb-dev"},
#endif
#if !APPLE_HAVE_CK
    absent_kind{"phase-fair", APPLE_TSAN != 0 ? "ThreadSanitizer" : "libck-dev"},
    absent_kind{"big-reader", APPLE_TSAN != 0 ? "ThreadSanitizer" : "libck-dev"},
#endif
#if !APPLE_HAVE_URCU
    absent_kind{"rcu", APPLE_TSAN != 0 ? "ThreadSanitizer" : "liburcu-dev"},
#endif
#if !APPLE_HAVE_SHARED_COPY
    absent_kind{"atomic shared_ptr", "ThreadSanitizer"},
#endif
    absent_kind{nullptr, nullptr}, // the end, so that the list is never empty
};

} // namespace

std::span<const absent_kind> absent_kinds()
{
    // Leaves out the null end entry: with one kind absent the array holds two and the span one.
    return {absent.data(), absent.size() - 1};
}

wait_summary summarise_waits(std::span<std::int64_t> waits_ns)
{
    wait_summary summary;
    // Comes first: back() below is the longest wait only once the span is sorted, and this call
    // alone gets it writable.
    summary.median_us = median_of(waits_ns) / 1000.0;
    summary.p99_us = percentile_of(std::span<const std::int64_t>(waits_ns), 99) / 1000.0;
    summary.longest_us = waits_ns.empty() ? 0 : static_cast<double>(waits_ns.back()) / 1000.0;
    return summary;
}

std::int64_t monotonic_ns()
{
    timespec time{};
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &time));
    return static_cast<std::int64_t>(time.tv_sec) * ns_per_second + time.tv_nsec;
}

std::int64_t thread_cpu_ns()
{
    timespec time{};
    // Counts only while the calling thread runs, so it can't be compared with monotonic_ns
    // deadlines.
    static_cast<void>(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time));
    return static_cast<std::int64_t>(time.tv_sec) * ns_per_second + time.tv_nsec;
}

void busy_for(std::int64_t ns)
{
    if (ns <= 0) {
        return;
    }
    // Elapsed time, not CPU time: a preempted thread may spin for less than ns.
    const std::int64_t until = monotonic_ns() + ns;
    while (monotonic_ns() < until) {
    }
}

void sleep_until(std::int64_t when)
{
    const timespec wake = timespec_at(when);
    // The wake time is absolute, so a retry after a signal doesn't lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}
