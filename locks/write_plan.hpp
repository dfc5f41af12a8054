#pragma once

// A writer that writes at planned times, not as fast as it can: the i-th
// write is due at start + i * every. Both companions that run a writer
// drive it through write_on_plan, and differ only in what the plan says about
// a write that falls due while an earlier one still waits:
//
// - catch up (crossover): it is asked for late, as soon as the writer is
//   free, and the time from its due time counts, so that a writer held up
//   shows how late it was instead of hiding it;
// - pass over (writerwait): it is not asked for, and the writer asks next
//   at the first due time still to come, so that each ask is a fresh try to
//   get in at all.
//
// A template on the clock, the sleep and the write, so that the programs
// pass the real ones, inlined, and a test a clock of its own.

#include "locks/clock.hpp"

#include <algorithm>
#include <cstdint>

enum class behind {
    catchup,   // a write due while the writer was held is asked for late
    pass_over, // it is not asked for at all
};

struct write_plan {
    std::int64_t start = 0;    // the first write's due time, ns on the clock
    std::int64_t end = 0;      // no write is due at or past it
    std::int64_t every_ns = 0; // between two due times; 0 for no writes
    std::int64_t bound_ns = 0; // the most one ask waits; 0 for until end
    behind late = behind::catchup;
};

// One write of the plan, on the plan's clock.
struct plan_write {
    std::int64_t due = 0;   // when it was planned
    std::int64_t asked = 0; // when the writer asked, at due or later
    std::int64_t ended = 0; // when it was made, or its ask gave up
    bool made = false;
};

// The plan for writes a second over [start, end), each ask waiting until
// end at most: none for a rate of 0.
constexpr write_plan plan_for(std::int64_t start, std::int64_t end, std::int64_t writes_per_second)
{
    return {.start = start, .end = end, .every_ns = writes_per_second > 0 ? ns_per_second / writes_per_second : 0};
}

// The writes due inside the window.
constexpr std::uint64_t planned_writes(const write_plan &plan)
{
    if (plan.every_ns <= 0 || plan.end <= plan.start) {
        return 0;
    }
    return static_cast<std::uint64_t>((plan.end - plan.start + plan.every_ns - 1) / plan.every_ns);
}

// The first write, after the i-th, that is due later than now.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a write's index, then a time on the clock, each named
constexpr std::uint64_t first_due_after(const write_plan &plan, std::uint64_t i, std::int64_t now)
{
    const std::int64_t past = now - plan.start;
    const auto after = past < 0 ? 0 : static_cast<std::uint64_t>(past / plan.every_ns + 1);
    return std::max(i + 1, after);
}

// Makes the planned writes: sleeps until each is due, unless it is due
// already, asks write(deadline) for it, and gives note_write its plan_write.
// write() returns false where its ask gave up at the deadline: the ask's
// bound after it asked, or the plan's end. An ask given up whose deadline
// was at or past the end ends the writing; so does the end itself. Catching up, every write that the
// end found not made is given to note_write too, as asked and given up at the
// end. Returns the writes made.
template <class clock_type, class sleep_type, class write_type, class record_type>
std::uint64_t write_on_plan(const write_plan &plan, clock_type clock, sleep_type sleep_until, write_type write,
                            record_type note_write)
{
    const std::uint64_t planned = planned_writes(plan);
    std::uint64_t done = 0;
    std::uint64_t next = 0;
    while (next < planned) {
        const std::int64_t due = plan.start + static_cast<std::int64_t>(next) * plan.every_ns;
        const std::int64_t now = clock();
        if (now >= plan.end) {
            break;
        }
        if (now < due) {
            sleep_until(due);
        }
        const std::int64_t asked = clock();
        const std::int64_t deadline = plan.bound_ns > 0 ? asked + plan.bound_ns : plan.end;
        const bool made = write(deadline);
        const std::int64_t ended = clock();
        note_write(plan_write{.due = due, .asked = asked, .ended = ended, .made = made});
        done += made ? 1 : 0;
        if (!made && deadline >= plan.end) {
            ++next;
            break;
        }
        next = plan.late == behind::pass_over ? first_due_after(plan, next, ended) : next + 1;
    }
    for (; plan.late == behind::catchup && next < planned; ++next) {
        const std::int64_t due = plan.start + static_cast<std::int64_t>(next) * plan.every_ns;
        note_write(plan_write{.due = due, .asked = plan.end, .ended = plan.end, .made = false});
    }
    return done;
}
