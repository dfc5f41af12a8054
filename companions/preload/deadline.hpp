#pragma once

// The deadline of a timed ask, in one form for every wrapper: its clock and
// a time with 64-bit seconds, which is how glibc keeps it on every target.

#include <cerrno>
#include <cstdint>
#include <ctime>

// Where time_t has 32 bits, glibc also has the calls a program built with
// _TIME_BITS=64 makes, which take 64-bit seconds: the library serves both.
#if __TIMESIZE == 32
#define RWKIND_TIME64_NAMES 1
// glibc's struct __timespec64 on a 32-bit target.
struct time64_spec {
    std::int64_t tv_sec;
    std::int32_t tv_nsec;
    std::int32_t padding;
};
#else
#define RWKIND_TIME64_NAMES 0
struct time64_spec {
    std::int64_t tv_sec;
    long tv_nsec;
};
#endif

struct ask_deadline {
    clockid_t clock = CLOCK_REALTIME;
    time64_spec at{};
};

inline ask_deadline deadline_of(clockid_t clock, const timespec *at) noexcept
{
    ask_deadline deadline{.clock = clock};
    deadline.at.tv_sec = at->tv_sec;
    deadline.at.tv_nsec = static_cast<decltype(deadline.at.tv_nsec)>(at->tv_nsec);
    return deadline;
}

inline ask_deadline deadline_of(clockid_t clock, const time64_spec *at) noexcept
{
    return ask_deadline{.clock = clock, .at = *at};
}

// EINVAL where glibc refuses the ask before it looks at the lock: a clock
// other than the two it waits on, or nanoseconds outside a second; else 0.
int deadline_error(const ask_deadline &deadline) noexcept;

// ns on CLOCK_MONOTONIC, and the deadline on that clock: a deadline on the
// wall clock is taken as the time left to it from now.
std::int64_t monotonic_now_ns() noexcept;
std::int64_t monotonic_deadline_ns(const ask_deadline &deadline) noexcept;

// Whether the deadline has come on its own clock.
bool deadline_passed(const ask_deadline &deadline) noexcept;

// Sleeps a short while, never past the deadline: between the tries of a
// polled ask.
void nap_before(const ask_deadline &deadline) noexcept;

// A timed ask made of a try: try_ask() until it gives anything but EBUSY,
// or the deadline comes (ETIMEDOUT). The try comes first, as glibc's ask
// takes a free lock whatever its deadline; the time-out is never early.
template <class try_type> int poll_until(const ask_deadline &deadline, try_type try_ask) noexcept
{
    for (;;) {
        const int result = try_ask();
        if (result != EBUSY) {
            return result;
        }
        if (deadline_passed(deadline)) {
            return ETIMEDOUT;
        }
        nap_before(deadline);
    }
}
