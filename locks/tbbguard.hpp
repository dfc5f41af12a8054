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
class fairguard {
public:
    static constexpr kindtraits traits{.name = "fair",
                                       .bound = askbound::queued,
                                       // A reader joins the queue at its tail and is let
                                       // in by the one before it, and on the way out
                                       // unlinks itself from its neighbours: two handoffs.
                                       .steps = {.change = sharedchange::none, .atomics = 4, .handoffs = 2}};
    struct reader {
        tbb::queuing_rw_mutex::scoped_lock node;
    };

    // The writers' node only zeroes itself, though not said to be noexcept;
    // a kind kept in static storage must not throw.
    fairguard() noexcept = default;

    static bool init() { return true; }
    static bool destroy() { return true; }
    void lock() { writer_.acquire(fair_, true); }
    void unlock() { writer_.release(); }
    void readlock(reader &handle) { handle.node.acquire(fair_, false); }
    static void readunlock(reader &handle) { handle.node.release(); }
    bool try_lock() { return writer_.try_acquire(fair_, true); }

private:
    tbb::queuing_rw_mutex fair_;
    // The writers' node: writers take it one at a time, under the writer hold.
    tbb::queuing_rw_mutex::scoped_lock writer_;
};

#endif
