// A program's locks, hottest first, and the workload of one.

#include "companions/crossover/judge/program_profile.hpp"

#include <algorithm>
#include <cmath>

// Each lock carries its own process's time and pid, because counts from processes that ran for
// different times become comparable only as rates.
std::vector<profiled_lock> hottest_locks(const std::vector<profile_record> &records)
{
    std::vector<profiled_lock> locks;
    for (const profile_record &record : records) {
        for (const profile_lock &lock : record.locks) {
            locks.push_back({.lock = lock, .seconds = record.process.seconds, .pid = record.process.pid});
        }
    }
    // Ranks by the total count, not by the rate; locks with equal totals keep the order of the
    // records and of the locks within them.
    std::stable_sort(locks.begin(), locks.end(), [](const profiled_lock &a, const profiled_lock &b) {
        return a.lock.reads + a.lock.writes > b.lock.reads + b.lock.writes;
    });
    return locks;
}

figure per_second(std::uint64_t count, const profiled_lock &lock)
{
    // A process time of zero gives an unknown figure instead of a division by zero.
    return lock.seconds > 0 ? figure{static_cast<double>(count) / lock.seconds, true} : figure{};
}

lock_workload workload_of_lock(const profiled_lock &lock, long most_readers, long most_writers)
{
    // The limit is applied while the value is still unsigned, so a huge count cannot turn negative
    // in the cast.
    const auto within = [](std::uint64_t ns) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(ns, static_cast<std::uint64_t>(most_hold_ns)));
    };
    const figure writes = per_second(lock.lock.writes, lock);
    // A side with no threads still counts as one: 0 reader threads become 1, and 12 with
    // most_readers at 8 become 8. Both maxima must be at least 1 for the clamp to be defined. Ten
    // writes in 4 seconds are 2.5 a second, rounded to 3; an unknown rate becomes 0.
    lock_workload workload{.hold_ns = within(lock.lock.read_hold_p50_ns),
                           .between_ns = within(lock.lock.between_p50_ns),
                           .readers = std::clamp(static_cast<long>(lock.lock.reader_threads), 1L, most_readers),
                           .writes =
                               writes.known ? std::min(static_cast<long>(std::llround(writes.value)), most_writes) : 0,
                           .writers = std::clamp(static_cast<long>(lock.lock.writer_threads), 1L, most_writers)};
    return workload;
}
