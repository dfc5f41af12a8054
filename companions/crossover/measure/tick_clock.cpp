#include "companions/crossover/measure/tick_clock.hpp"

#include "locks/clock.hpp"

#include <algorithm>
#include <cstdint>

namespace {

// How long the first guess watches the counter: long enough that the sleep's
// lateness is small beside it.
constexpr std::int64_t guess_ns = 10'000'000;

} // namespace

double ticks_per_ns()
{
    const std::int64_t began = monotonic_ns();
    const std::uint64_t first = ticks();
    sleep_until(began + guess_ns);
    const std::int64_t took = monotonic_ns() - began;
    return static_cast<double>(ticks() - first) / static_cast<double>(std::max<std::int64_t>(took, 1));
}
