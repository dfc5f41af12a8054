#pragma once

// Concurrency Kit's guards: the phase-fair lock and the big-reader lock.
// Their calls return nothing to check but a try's true or false; the
// phase-fair lock has neither a try lock nor a timed one, and its ask waits
// its turn however long, as its bound says.

#if APPLE_HAVE_CK

#include "locks/guard_calls.hpp"
#include "locks/kind.hpp"

#include <sched.h>

#include <cstdint>

#include <ck_brlock.h>
#include <ck_pflock.h>

// A phase-fair lock: readers and writers take turns by phase, so neither
// starves; every wait spins, with no place for a yield.
class phase_fair_guard {
public:
    static constexpr kind_traits traits{.name = "phase-fair",
                                        .bound = ask_bound::queued,
                                        .spins_only = true,
                                        // A reader adds to the count of readers in, then to that of readers out.
                                        .steps = {.change = shared_change::add}};
    using reader_handle = no_handle;

    bool init()
    {
        ck_pflock_init(&lock_);
        return true;
    }
    static bool destroy() { return true; }
    void lock() { ck_pflock_write_lock(&lock_); }
    void unlock() { ck_pflock_write_unlock(&lock_); }
    void read_lock(reader_handle & /*handle*/) { ck_pflock_read_lock(&lock_); }
    void read_unlock(reader_handle & /*handle*/) { ck_pflock_read_unlock(&lock_); }
    // No try lock: idle when every writer that came in has gone, no writer
    // is present, and every reader that came in has gone.
    bool idle()
    {
        const std::uint32_t in = ck_pr_load_32(&lock_.rin);
        return ck_pr_load_32(&lock_.win) == ck_pr_load_32(&lock_.wout) && (in & CK_PFLOCK_WBITS) == 0 &&
               (in & CK_PFLOCK_LSB) == (ck_pr_load_32(&lock_.rout) & CK_PFLOCK_LSB);
    }

private:
    ck_pflock_t lock_{};
};

// A big-reader lock: each reader registers a slot of its own and marks only
// that slot to read, so a read writes nothing that other readers read; a
// writer raises its flag and waits until every slot is clear. Its try calls
// spin a set number of steps, so every wait here yields between tries.
class big_reader_guard {
public:
    static constexpr kind_traits traits{.name = "big-reader",
                                        .bound = ask_bound::polled,
                                        .reads_write_shared = false,
                                        // A reader changes its own slot alone, one atomic step.
                                        .steps = {.change = shared_change::none, .atomics = 1}};
    struct reader_handle {
        ck_brlock_reader_t slot{};
    };
    // The steps a try spins before it gives up and yields.
    static constexpr unsigned try_steps = 1024;

    bool init()
    {
        ck_brlock_init(&lock_);
        return true;
    }
    static bool destroy() { return true; }
    void enrol(reader_handle *handle) { ck_brlock_read_register(&lock_, &handle->slot); }
    void leave(reader_handle *handle) { ck_brlock_read_unregister(&lock_, &handle->slot); }
    void lock()
    {
        while (!try_lock()) {
            sched_yield();
        }
    }
    void unlock() { ck_brlock_write_unlock(&lock_); }
    void read_lock(reader_handle &handle)
    {
        while (!ck_brlock_read_trylock(&lock_, &handle.slot, try_steps)) {
            sched_yield();
        }
    }
    static void read_unlock(reader_handle &handle) { ck_brlock_read_unlock(&handle.slot); }
    bool try_lock() { return ck_brlock_write_trylock(&lock_, try_steps); }
    bool lock_by(std::int64_t deadline)
    {
        return poll_until([this] { return try_lock(); }, deadline);
    }

private:
    ck_brlock_t lock_{};
};

#endif
