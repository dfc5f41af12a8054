#pragma once

// A read bias in front of a reader-writer lock. While the bias is set, a
// reader publishes itself in a table of visible readers, one slot that its
// thread and the lock hash to, and reads without touching the lock; a writer
// takes the lock's write side, clears the bias, waits out every visible
// reader of its lock, and keeps the bias off for a multiple of the time that
// took, so that frequent writes leave readers on the lock itself rather than
// paying for a revocation each. A reader on the lock sets the bias again once
// that time has passed.
//
// Templates on the policy of seq_pair.hpp, so that the same code runs on
// std::atomic (std_policy.hpp) and under a model checker of memory order.
// The clock is the caller's, a callable returning ns, so that the checker
// can give a fake one. Nothing here takes the underlying lock: the caller
// holds its read side around after_slow_read and its write side around
// revoke_bias.

#include "locks/seq_pair.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// A slot publish could not take, or a read that must take the lock itself.
constexpr std::size_t no_slot = static_cast<std::size_t>(-1);

// The slots of the process's table: a power of two, pointer-sized each, and
// every one of them scanned by each revocation, so not many.
constexpr std::size_t default_slot_count = 4096;

// A writer keeps the bias off for this many times the revocation's length.
constexpr std::int64_t inhibit_factor = 9;

// The table of visible readers: each slot free or the address of a lock that
// a reader reads under the bias. One table serves every lock, keyed by the
// lock's address.
template <class policy_type, std::size_t slots = default_slot_count> class visible_readers {
public:
    static_assert(slots > 0 && (slots & (slots - 1)) == 0, "a power of two of slots");
    static constexpr std::size_t slot_count = slots;

    // Every slot free, before any other thread can reach the table: a table
    // in static storage starts so.
    void clear()
    {
        for (auto &slot : slots_) {
            policy_type::store(slot, std::uintptr_t{0}, memory_order_type::relaxed);
        }
    }

    // The slot of thread_key and lock, if it is free: now holding lock.
    // Seq_cst, the first half of the reader's store then load that the
    // writer's store then load mirrors: published before the bias is
    // loaded again.
    std::size_t publish(const void *lock, std::uintptr_t thread_key)
    {
        const std::size_t slot = slot_of(lock, thread_key);
        std::uintptr_t free = 0;
        if (!policy_type::compare_exchange(slots_[slot], free, key_of(lock), memory_order_type::seqcst)) {
            return no_slot;
        }
        return slot;
    }

    // Release: the reader's loads stay before the writer that sees it gone.
    void retract(std::size_t slot) { policy_type::store(slots_[slot], std::uintptr_t{0}, memory_order_type::release); }

    // Until no slot holds lock, yielding between looks and then napping,
    // where the policy can: a read may last long, and a writer that only
    // yielded would keep a processor busy all that time. false if
    // deadline_ns (on the clock now_ns reads, -1 for none) came first.
    // Seq_cst loads, after the writer's seq_cst clear of the bias: a reader
    // this misses loads the bias after the clear and sees it off.
    template <class clock_type> bool wait_out(const void *lock, std::int64_t deadline_ns, clock_type now_ns)
    {
        const std::uintptr_t key = key_of(lock);
        int looks = 0;
        for (std::size_t slot = 0; slot < slot_count; ++slot) {
            while (policy_type::load(slots_[slot], memory_order_type::seqcst) == key) {
                if (deadline_ns >= 0 && now_ns() >= deadline_ns) {
                    return false;
                }
                wait_a_little(++looks);
            }
        }
        return true;
    }

    // The slot a thread reads lock from: both keys mixed, so that readers of
    // one lock, and locks of one reader, spread over the table.
    static std::size_t slot_of(const void *lock, std::uintptr_t thread_key)
    {
        std::uint64_t mixed = static_cast<std::uint64_t>(thread_key) * 0x9e3779b97f4a7c15U ^
                              static_cast<std::uint64_t>(key_of(lock)) * 0xc2b2ae3d27d4eb4fU;
        mixed ^= mixed >> 32U;
        mixed *= 0xd6e8feb86659fd93U;
        mixed ^= mixed >> 29U;
        return static_cast<std::size_t>(mixed & (slot_count - 1));
    }

private:
    // The looks a waiting writer yields between before it naps.
    static constexpr int yields_before_naps = 64;

    static void wait_a_little(int looks)
    {
        if constexpr (requires { policy_type::nap(); }) {
            if (looks > yields_before_naps) {
                policy_type::nap();
                return;
            }
        }
        policy_type::yield();
    }

    // A slot holds the lock's address as a number, 0 when free.
    static std::uintptr_t key_of(const void *lock) { return reinterpret_cast<std::uintptr_t>(lock); }

    std::array<typename policy_type::template atomic<std::uintptr_t>, slots> slots_{};
};

// A lock's bias: set while readers may read through the table, and the time
// before which a reader on the lock must not set it again.
template <class policy_type> struct read_bias {
    typename policy_type::template atomic<bool> biased{false};
    typename policy_type::template atomic<std::int64_t> inhibit_until_ns{0};
};

// A read under the bias, if it is set and the reader's slot is free: the slot
// to retract at the end of the read. no_slot: take the lock's read side, and
// call after_slow_read holding it.
template <class policy_type, std::size_t slots> std::size_t try_biased_read(read_bias<policy_type> &bias,
                                                                            visible_readers<policy_type, slots> &table,
                                                                            const void *lock, std::uintptr_t thread_key)
{
    // Relaxed: only a hint that spares the slot's line; the look that counts
    // comes after the publish.
    if (!policy_type::load(bias.biased, memory_order_type::relaxed)) {
        return no_slot;
    }
    const std::size_t slot = table.publish(lock, thread_key);
    if (slot == no_slot) {
        return no_slot;
    }
    // Seq_cst: after the publish, against the writer's clear before its scan.
    // Acquire with it: the bias set by a reader on the lock after the last
    // writer let go brings that writer's stores.
    if (policy_type::load(bias.biased, memory_order_type::seqcst)) {
        return slot;
    }
    table.retract(slot);
    return no_slot;
}

// Called holding the lock's read side: sets the bias again once the writer's
// inhibit time has passed. No writer is inside, so the loads need no order;
// release, so that a reader that sees the bias sees what the lock's read side
// saw.
template <class policy_type> void after_slow_read(read_bias<policy_type> &bias, std::int64_t now_ns)
{
    if (policy_type::load(bias.biased, memory_order_type::relaxed) ||
        now_ns < policy_type::load(bias.inhibit_until_ns, memory_order_type::relaxed)) {
        return;
    }
    policy_type::store(bias.biased, true, memory_order_type::release);
}

// Called holding the lock's write side: clears the bias, if set, and waits
// out the readers the table shows of this lock; the bias then stays off until
// inhibit_factor times the revocation's length from its end. false if
// deadline_ns (on now_ns's clock, -1 for none) came first: the caller lets
// the write side go without writing, and the bias is set again, since the
// readers not waited out are still in and the next writer must find them.
template <class policy_type, std::size_t slots, class clock_type>
bool revoke_bias(read_bias<policy_type> &bias, visible_readers<policy_type, slots> &table, const void *lock,
                 std::int64_t deadline_ns, clock_type now_ns)
{
    // Relaxed: only readers holding the read side set it, and the write side
    // brought their stores.
    if (!policy_type::load(bias.biased, memory_order_type::relaxed)) {
        return true;
    }
    const std::int64_t start = now_ns();
    // Seq_cst: before the scan, against the reader's publish before its look.
    policy_type::store(bias.biased, false, memory_order_type::seqcst);
    if (!table.wait_out(lock, deadline_ns, now_ns)) {
        // Release, as after_slow_read's: nothing was written since.
        policy_type::store(bias.biased, true, memory_order_type::release);
        return false;
    }
    const std::int64_t end = now_ns();
    policy_type::store(bias.inhibit_until_ns, end + inhibit_factor * (end - start), memory_order_type::relaxed);
    return true;
}
