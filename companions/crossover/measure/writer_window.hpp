#pragma once

// The writer's window on its plan, apart from the kind and the clocks: a
// template on them, as the reader's batches are, so that the writer passes
// its own, inlined, and a test a clock and writes made up by hand.

#include "companions/crossover/records.hpp"
#include "locks/write_plan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Makes the plan's writes by write(deadline), each due time awaited by
// await_due(due), which returns the time it spun. Each wait, into waits,
// runs from the time its write was due, not from its ask: a write held up
// behind a late one waited for both. The writer's processor time, on cpu,
// is that of its asks and writes, less its spins before due times, which
// are the plan's, not the kind's; cpu is read once a window, since a
// thread's clock is a system call that would lengthen every wait it stood
// in. The waits' median, 99th percentile and longest are left to the pool,
// which works them out once, over every writer's waits together.
template <class clock_type, class cpu_type, class await, class write_type>
writer_window write_planned(const write_plan &plan, clock_type clock, cpu_type cpu, await await_due, write_type write,
                            std::vector<std::int64_t> *waits)
{
    waits->clear();
    waits->reserve(static_cast<std::size_t>(planned_writes(plan)));
    writer_window result;
    result.planned = planned_writes(plan);
    const auto note_write = [waits](const plan_write &each) { waits->push_back(each.ended - each.due); };
    std::int64_t spun_ns = 0;
    const auto sleep = [&spun_ns, &await_due](std::int64_t due) { spun_ns += await_due(due); };
    const std::int64_t cpu_before = cpu();
    result.done = write_on_plan(plan, clock, sleep, write, note_write);
    result.cpu_ns = std::max<std::int64_t>(cpu() - cpu_before - spun_ns, 0);
    return result;
}
