#pragma once

// One window of the sweep, as the coordinator runs it: a template on the
// readers' pool, the steal counter and the idle check, so that a test runs
// it on a pool and a check of its own.

#include "companions/crossover/measure/reader_pool.hpp"
#include "companions/crossover/records.hpp"

#include <cstdint>
#include <utility>

// One window: hands the case to the readers, lets them read through it, and
// collects what each saw. This thread sleeps from the post until the last
// reply, each reader ending at its own deadline: woken inside the window, it
// would take the processor from a reader that shares it. So the steal time
// is read before the post and after the replies, a little more than the
// window. Once every reply is in no reader holds the case's kind, and
// check_idle(kind) finds a hold that a failed release left behind in this
// very window, before any figure of the kind is taken from a later one.
template <class pool_type, class steal_type, class check_type>
window_record one_window(pool_type *pool, steal_type steal, check_type check_idle, const sweep_case &given,
                         std::int64_t window_ns, double *bare)
{
    const std::int64_t steal_before = steal();
    const sweep_case work = pool->post(given, window_ns);
    reader_replies replies = pool->collect(work);
    const std::int64_t steal_after = steal();
    window_record result;
    result.steal_ns = steal_before < 0 || steal_after < 0 ? unknown_steal : steal_after - steal_before;
    result.readers = std::move(replies.readers);
    result.writer = replies.writer;
    if (bare != nullptr) {
        *bare = replies.bare;
    }
    check_idle(work.kind);
    return result;
}
