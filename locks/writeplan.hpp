#pragma once

// A writer that writes at planned times, not as fast as it can: the i-th
// write of a window is due at start + i * every. Its wait is measured from
// the time the write was due, not from the time it asked, so that a writer
// held up, and then asking late for every write behind it, shows how late
// it was instead of hiding it. A template on the clock, the sleep and the
// write, so that the programs pass the real ones, inlined, and a test a
// clock of its own.

#include "locks/clock.hpp"

#include <cstdint>

struct writeplan {
    std::int64_t start = 0;   // the first write's due time, ns on the clock
    std::int64_t end = 0;     // no write is due at or past it
    std::int64_t everyns = 0; // between two due times; 0 for no writes
};

// The plan for writes a second over [start, end): none for a rate of 0.
constexpr writeplan planfor(std::int64_t start, std::int64_t end, std::int64_t writespersecond)
{
    return {.start = start, .end = end, .everyns = writespersecond > 0 ? nspersecond / writespersecond : 0};
}

// The writes due inside the window.
constexpr std::uint64_t plannedwrites(const writeplan &plan)
{
    if (plan.everyns <= 0 || plan.end <= plan.start) {
        return 0;
    }
    return static_cast<std::uint64_t>((plan.end - plan.start + plan.everyns - 1) / plan.everyns);
}

// Makes the planned writes: sleeps until each is due, unless it is due
// already, writes, and gives record the time from its due time to the
// write's end. write() returns false where its ask gave up at the end. A
// write that the window's end finds not yet made has waited until then at
// least: record is given that, end less its due time, and it is not made.
// Returns the writes made.
template <class Clock, class Sleep, class Write, class Record>
std::uint64_t writeonplan(const writeplan &plan, Clock clock, Sleep sleepuntil, Write write, Record record)
{
    const std::uint64_t planned = plannedwrites(plan);
    std::uint64_t done = 0;
    for (; done < planned; ++done) {
        const std::int64_t due = plan.start + static_cast<std::int64_t>(done) * plan.everyns;
        const std::int64_t now = clock();
        if (now >= plan.end) {
            break;
        }
        if (now < due) {
            sleepuntil(due);
        }
        if (!write()) {
            break;
        }
        record(clock() - due);
    }
    for (std::uint64_t missed = done; missed < planned; ++missed) {
        record(plan.end - (plan.start + static_cast<std::int64_t>(missed) * plan.everyns));
    }
    return done;
}
