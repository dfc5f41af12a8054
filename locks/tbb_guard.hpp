#pragma once

// oneTBB's guard, the fair kind: oneTBB's queuing_rw_mutex. Its calls return
// nothing to check but try_acquire's true or false, and it has no timed
// lock: its ask waits in the queue however long, as its bound says.

#if APPLE_HAVE_TBB

#include "locks/kind.hpp"

#include <oneapi/tbb/queuing_rw_mutex.h>

// Holds are granted in the order asked, each asker spinning on a node of its
// own in the queue (with a yield after a while). A reader's handle is its
// queue node; the writers share one, taken under the write hold.
class fair_guard {
public:
    static constexpr kind_traits traits{.name = "fair",
                                        .bound = ask_bound::queued,
                                        // A reader joins the queue at its tail and is let
                                        // in by the one before it, and on the way out
                                        // unlinks itself from its neighbours: two handoffs.
                                        .steps = {.change = shared_change::none, .atomics = 4, .handoffs = 2}};
    struct reader_handle {
        tbb::queuing_rw_mutex::scoped_lock node;
    };

    static bool init() { return true; }
    static bool destroy() { return true; }
    void lock() { writer_node().acquire(fair_, true); }
    static void unlock() { writer_node().release(); }
    void read_lock(reader_handle &handle) { handle.node.acquire(fair_, false); }
    static void read_unlock(reader_handle &handle) { handle.node.release(); }
    bool try_lock() { return writer_node().try_acquire(fair_, true); }

private:
    // A writer's node is its thread's: the queue takes a node of each
    // holder, and writers on several threads queue at once. A thread holds
    // one write hold at a time.
    static tbb::queuing_rw_mutex::scoped_lock &writer_node()
    {
        thread_local tbb::queuing_rw_mutex::scoped_lock node;
        return node;
    }

    tbb::queuing_rw_mutex fair_;
};

#endif
