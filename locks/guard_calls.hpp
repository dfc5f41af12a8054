#pragma once

// What several guard families share: the poll that stands in for a timed
// lock, the reading of a timed or a try call's result, and the end of a
// hold that went wrong without a word.

#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

// ThreadSanitizer (of g++ 12) knows neither pthread_mutex_clocklock nor
// pthread_rwlock_clockwrlock, which libstdc++'s timed lock calls too: it
// would take their holds for none, and call the guarded exchange a race.
// Built for it, every bounded ask polls until its deadline instead.
constexpr bool thread_sanitizer = APPLE_TSAN != 0;

// Tries until the deadline, sleeping between tries, from 1 us doubling up to
// 1 ms: a poller that sleeps leaves the processor to the holders it waits
// for, and costs them little.
template <class trylock_type> bool poll_until(trylock_type trylock, std::int64_t deadline)
{
    std::int64_t pause = 1'000;
    for (;;) {
        if (trylock()) {
            return true;
        }
        const std::int64_t now = monotonic_ns();
        if (now >= deadline) {
            return false;
        }
        sleep_until(std::min(now + pause, deadline));
        pause = std::min<std::int64_t>(pause * 2, 1'000'000);
    }
}

// A timed pthread call's result: true if it took the lock, false if it timed out.
inline bool timed_result(const char *call, int error)
{
    if (error == ETIMEDOUT) {
        return false;
    }
    lockordie(call, error);
    return true;
}

// A try call's result: true if it took the lock, false if it was busy.
inline bool try_result(const char *call, int error)
{
    if (error == EBUSY) {
        return false;
    }
    lockordie(call, error);
    return true;
}

// The ends of a hold that cannot go wrong quietly: a failed release found
// later, or a lock that says it took what it did not.
[[noreturn]] inline void hold_lost(const char *what)
{
    stopwith(EBUSY, "%s", what);
}
