#pragma once

// The reader-first pthread lock with a read bias in front of it (biased.hpp):
// while the bias is set a read marks one slot of the process's table of
// visible readers and reads the bias, and touches nothing that the other
// readers read; a write takes the lock's write side and revokes the bias.

#include "locks/biased.hpp"
#include "locks/clock.hpp"
#include "locks/kind.hpp"
#include "locks/pthread_guards.hpp"
#include "locks/std_policy.hpp"

#include <cstddef>
#include <cstdint>

// The one table every biased guard of the process publishes its readers in.
inline visible_readers<std_policy> &biased_readers()
{
    static visible_readers<std_policy> table;
    return table;
}

class biased_guard {
public:
    static constexpr kind_traits traits{.name = "biased",
                                        // A write's ask keeps its deadline through the wait-out.
                                        .bound = ask_bound::timed,
                                        .reads_write_shared = false,
                                        // On the lock itself while the bias is off.
                                        .sleeps_beside_writer = true,
                                        // A compare-exchange on its own slot and a load of the bias;
                                        // a writer scans the table and inhibits the bias.
                                        .steps = {.change = shared_change::none,
                                                  .atomics = 1,
                                                  .word_loads = 1,
                                                  .bias_slots = static_cast<int>(default_slot_count),
                                                  .bias_inhibit = static_cast<int>(inhibit_factor)}};
    // The slot a read holds, or no_slot for a read on the lock itself.
    struct reader_handle {
        std::size_t slot = no_slot;
    };

    bool init()
    {
        reset_bias();
        return lock_.init();
    }
    bool destroy() { return lock_.destroy(); }
    void lock()
    {
        lock_.lock();
        revoke_bias(bias_, biased_readers(), this, -1, monotonic_ns);
    }
    void unlock() { lock_.unlock(); }
    void read_lock(reader_handle &handle)
    {
        handle.slot = try_biased_read(bias_, biased_readers(), this, reinterpret_cast<std::uintptr_t>(&handle));
        if (handle.slot != no_slot) {
            return;
        }
        no_handle none;
        lock_.read_lock(none);
        after_slow_read(bias_, monotonic_ns());
    }
    void read_unlock(reader_handle &handle)
    {
        if (handle.slot != no_slot) {
            biased_readers().retract(handle.slot);
            handle.slot = no_slot;
            return;
        }
        lock_.unlock();
    }
    bool lock_by(std::int64_t deadline)
    {
        if (!lock_.lock_by(deadline)) {
            return false;
        }
        if (!revoke_bias(bias_, biased_readers(), this, deadline, monotonic_ns)) {
            lock_.unlock();
            return false;
        }
        return true;
    }
    // Idle when the write side comes at once and no reader is left in the
    // table: a deadline already past looks at each slot once.
    bool idle()
    {
        if (!lock_.try_lock()) {
            return false;
        }
        const bool clear = biased_readers().wait_out(this, 0, monotonic_ns);
        lock_.unlock();
        return clear;
    }

private:
    // Biased from the start, as a lock no writer has touched; before any
    // other thread can reach it.
    void reset_bias()
    {
        std_policy::store(bias_.biased, true, memory_order_type::relaxed);
        std_policy::store(bias_.inhibit_until_ns, std::int64_t{0}, memory_order_type::relaxed);
    }

    rwlock_guard<false> lock_;
    read_bias<std_policy> bias_;
};
