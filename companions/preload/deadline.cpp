#include "companions/preload/deadline.hpp"

#include <cerrno>

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
// A polled ask's nap: short beside the deadlines programs give, and long
// enough that a waiter leaves the processor to the holder it waits for.
constexpr std::int64_t nap_ns = 50'000;

std::int64_t now_ns(clockid_t clock) noexcept
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * ns_per_second + now.tv_nsec;
}

// The deadline in ns on its clock, saturating far ahead or far behind.
std::int64_t at_ns(const ask_deadline &deadline) noexcept
{
    constexpr std::int64_t most_seconds = INT64_MAX / ns_per_second - 1;
    if (deadline.at.tv_sec > most_seconds) {
        return INT64_MAX;
    }
    if (deadline.at.tv_sec < -most_seconds) {
        return INT64_MIN;
    }
    return deadline.at.tv_sec * ns_per_second + deadline.at.tv_nsec;
}

} // namespace

int deadline_error(const ask_deadline &deadline) noexcept
{
    const bool clock_known = deadline.clock == CLOCK_REALTIME || deadline.clock == CLOCK_MONOTONIC;
    const bool nanoseconds_whole = deadline.at.tv_nsec >= 0 && deadline.at.tv_nsec < ns_per_second;
    return clock_known && nanoseconds_whole ? 0 : EINVAL;
}

std::int64_t monotonic_now_ns() noexcept
{
    return now_ns(CLOCK_MONOTONIC);
}

std::int64_t monotonic_deadline_ns(const ask_deadline &deadline) noexcept
{
    const std::int64_t at = at_ns(deadline);
    if (deadline.clock == CLOCK_MONOTONIC) {
        return at < 0 ? 0 : at;
    }
    const std::int64_t left = at - now_ns(deadline.clock);
    const std::int64_t now = monotonic_now_ns();
    if (left <= 0) {
        return now;
    }
    return left > INT64_MAX - now ? INT64_MAX : now + left;
}

bool deadline_passed(const ask_deadline &deadline) noexcept
{
    return now_ns(deadline.clock) >= at_ns(deadline);
}

void nap_before(const ask_deadline &deadline) noexcept
{
    const std::int64_t now = now_ns(deadline.clock);
    const std::int64_t at = at_ns(deadline);
    const std::int64_t wake = at - now < nap_ns ? at : now + nap_ns;
    const timespec until{.tv_sec = static_cast<time_t>(wake / ns_per_second),
                         .tv_nsec = static_cast<long>(wake % ns_per_second)};
    // An early wake, by a signal, only means one more try.
    clock_nanosleep(deadline.clock, TIMER_ABSTIME, &until, nullptr);
}
