#pragma once

// apple's pair guarded without a lock: a sequence lock, whose readers retry
// and whose writers wait only for each other, and the pair packed into one
// atomic word; and a record of several words under the same sequence lock.
// Templates on a policy, so that the same code runs on std::atomic
// (std_policy.hpp) and under a model checker of memory order.
//
// A policy gives:
//   template <class T> using atomic = ...;   the atomic type
//   static constexpr ... translate(memory_order_type);  each order below in its own terms
//   template <class T> static T load(const atomic<T> &, memory_order_type);
//   template <class T> static void store(atomic<T> &, T, memory_order_type);
//   template <class T> static T fetch_add(atomic<T> &, T, memory_order_type);  the value before
//   template <class T> static bool compare_exchange(atomic<T> &, T &expected, T desired, memory_order_type);
//       strong, never failing spuriously; on failure expected is the value found
//   static void yield();                     the spin's yield: gives the processor away
//   [[noreturn]] static void second_writer(const char *kind);
//       a second writer inside the sequence lock caught: report and stop
// Everything is here and inline, with no virtual and no indirect call, so
// that a measured read compiles to its loads.
//
// No type here may name std::memory_order or any std::atomic member: every
// order it uses is one of memory_order_type's, named where the access is, and
// each policy translates the same orders, so that the model checker checks
// the orders the programs run.

#include "locks/marks.hpp"
#include "src/lib/wrappedsum.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The orders the pair's accesses use, as every policy takes them; seqcst
// for the biased lock's store then load on each side (biased.hpp).
enum class memory_order_type { relaxed, acquire, release, acqrel, seqcst };

// Writers one at a time, for the kinds whose readers take no lock: a flag
// that only writers take, so that a read's path is what it was. Acquire
// and release, so that a writer's own loads see the last writer's stores.
template <class policy_type> class writer_spin {
public:
    void lock()
    {
        unsigned free = 0U;
        while (!policy_type::compare_exchange(held_, free, 1U, memory_order_type::acquire)) {
            free = 0U;
            policy_type::yield();
        }
    }
    void unlock() { policy_type::store(held_, 0U, memory_order_type::release); }

private:
    typename policy_type::template atomic<unsigned> held_{0U};
};

// The sequence lock: sequence is odd while the writer stores and goes up by
// two for every exchange; a reader keeps what it read only when the sequence
// was even and the same on both sides of its loads.
template <class policy_type> class seqlock_pair {
public:
    // Before any other thread can reach the pair.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as apple sets it
    void set(int x, int y)
    {
        policy_type::store(sequence, 0U, memory_order_type::relaxed);
        policy_type::store(first, x, memory_order_type::relaxed);
        policy_type::store(second, y, memory_order_type::relaxed);
    }

    // The sum of a whole pair. work() runs inside the read, after the loads;
    // a read that overlapped an exchange is made again, work and all, and
    // counted in *retries.
    template <class work_type> int read(work_type work, std::uint64_t *retries)
    {
        for (;;) {
            const unsigned before = policy_type::load(sequence, memory_order_type::acquire);
            if ((before & 1U) != 0) {
                // The writer is between its stores: give it the processor,
                // which under a real-time policy on one core it would not
                // get otherwise.
                ++*retries;
                policy_type::yield();
                continue;
            }
            // Acquire: a store of the writer's seen here brings the odd
            // sequence before it along, so the second look cannot miss it,
            // and that look cannot move up above these loads.
            const int x = policy_type::load(first, memory_order_type::acquire);
            const int y = policy_type::load(second, memory_order_type::acquire);
            const int sum = wrappedsum(x, y);
            work();
            if (policy_type::load(sequence, memory_order_type::relaxed) == before) {
                return sum;
            }
            ++*retries;
        }
    }

    // x and y exchanged, one writer at a time: a second one inside the
    // sequence lock is caught by its sequence step finding the count odd,
    // or by the first one's closing step finding the count moved.
    void exchange()
    {
        writers.lock();
        const unsigned before = policy_type::fetch_add(sequence, 1U, memory_order_type::relaxed);
        if ((before & 1U) != 0) {
            policy_type::second_writer("seqlock");
        }
        // Only this writer stores the pair now, and the writers' lock
        // brought the last one's stores: its own loads need no order.
        const int x = policy_type::load(first, memory_order_type::relaxed);
        const int y = policy_type::load(second, memory_order_type::relaxed);
        // Release: each store stays after the odd step for a reader that
        // sees it.
        policy_type::store(first, y, memory_order_type::release);
        policy_type::store(second, x, memory_order_type::release);
        // Release: a reader that sees the even count sees both stores.
        if (policy_type::fetch_add(sequence, 1U, memory_order_type::release) != before + 1U) {
            policy_type::second_writer("seqlock");
        }
        writers.unlock();
    }

    // The pair unguarded: only when no other thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        *x = policy_type::load(first, memory_order_type::relaxed);
        *y = policy_type::load(second, memory_order_type::relaxed);
    }

private:
    writer_spin<policy_type> writers;
    typename policy_type::template atomic<unsigned> sequence{0U};
    typename policy_type::template atomic<int> first{0};
    typename policy_type::template atomic<int> second{0};
};

// The sequence lock of seqlock_pair over a record of up to words, as
// record.hpp's: every write sets every word, and every byte of a tail past
// them, to that write's mark, so that a read can tell it saw one write
// whole. Its orders are seqlock_pair's, each for the same reason. Apart from
// seqlock_pair, not sharing code with it, so that the pair's read compiles
// as it did.
template <class policy_type, std::size_t words> class seqlock_record {
public:
    static_assert(words >= 2, "a record is at least the pair's two words");

    // A record of fewer words than it holds, and a tail, before set.
    void set_bytes(long bytes) { shape_ = shape_of(static_cast<std::size_t>(bytes)); }
    // The bytes a read covers.
    [[nodiscard]] std::size_t bytes() const { return shape_bytes(shape_); }

    // Every word carries mark, before any other thread can reach the record.
    void set(int mark)
    {
        policy_type::store(sequence, 0U, memory_order_type::relaxed);
        store_all(mark, memory_order_type::relaxed);
    }

    // The mark of a whole record. work() runs inside the read, after the
    // loads; a read that overlapped a write is made again, work and all, and
    // counted in *retries.
    template <class work_type> int read(work_type work, std::uint64_t *retries)
    {
        for (;;) {
            const unsigned before = policy_type::load(sequence, memory_order_type::acquire);
            if ((before & 1U) != 0) {
                // The writer is between its stores: give it the processor.
                ++*retries;
                policy_type::yield();
                continue;
            }
            // Acquire: a store of the writer's seen here brings the odd
            // sequence before it along, so the second look cannot miss it,
            // and that look cannot move up above these loads.
            const int mark = mark_of(memory_order_type::acquire);
            work();
            if (policy_type::load(sequence, memory_order_type::relaxed) == before) {
                return mark;
            }
            ++*retries;
        }
    }

    // Every word set to the next mark, one writer at a time: a second one
    // inside the sequence lock is caught as the pair's is.
    void write()
    {
        writers.lock();
        const unsigned before = policy_type::fetch_add(sequence, 1U, memory_order_type::relaxed);
        if ((before & 1U) != 0) {
            policy_type::second_writer("seqlock");
        }
        // Only this writer stores the record now, and the writers' lock
        // brought the last one's stores: its own load needs no order.
        const int mark = next_mark(policy_type::load(words_.front(), memory_order_type::relaxed));
        // Release: each store stays after the odd step for a reader that
        // sees it.
        store_all(mark, memory_order_type::release);
        // Release: a reader that sees the even count sees every store.
        if (policy_type::fetch_add(sequence, 1U, memory_order_type::release) != before + 1U) {
            policy_type::second_writer("seqlock");
        }
        writers.unlock();
    }

    // The mark, or torn_mark, unguarded: only when no other thread uses it.
    [[nodiscard]] int peek() const { return mark_of(memory_order_type::relaxed); }

private:
    // The mark every word and tail byte carries, or torn_mark, each loaded
    // with how.
    [[nodiscard]] int mark_of(memory_order_type how) const
    {
        return mark_of_record(
            shape_, [this, how](std::size_t i) { return policy_type::load(words_[i], how); },
            [this, how](std::size_t i) { return policy_type::load(tail_[i], how); });
    }
    // Every word and tail byte set to mark, each stored with how.
    void store_all(int mark, memory_order_type how)
    {
        for (std::size_t i = 0; i < shape_.words; ++i) {
            policy_type::store(words_[i], mark, how);
        }
        for (std::size_t i = 0; i < shape_.tail; ++i) {
            policy_type::store(tail_[i], tail_mark(mark), how);
        }
    }

    writer_spin<policy_type> writers;
    // All it holds, until set_bytes gives fewer.
    record_shape shape_{.words = words, .tail = 0};
    // Odd while a writer stores, up by two for every write.
    typename policy_type::template atomic<unsigned> sequence{0U};
    // Guarded by sequence: stored by the writer in, loaded by readers.
    std::array<typename policy_type::template atomic<int>, words> words_{};
    std::array<typename policy_type::template atomic<unsigned char>, sizeof(int) - 1> tail_{};
};

// The pair as one 64-bit word, x in the low half: one load is a whole read,
// one compare-exchange a whole exchange.
template <class policy_type> class one_word_pair {
public:
    // Before any other thread can reach the pair.
    void set(int x, int y) { policy_type::store(word, packed(x, y), memory_order_type::relaxed); }

    // The sum of the pair; work() runs after the load. No read is made
    // again, so retries stays untouched.
    template <class work_type> int read(work_type work, std::uint64_t * /*retries*/)
    {
        // Acquire, as a reader of the other kinds gets from its lock.
        const std::uint64_t now = policy_type::load(word, memory_order_type::acquire);
        const int sum = wrappedsum(low_half(now), high_half(now));
        work();
        return sum;
    }

    // x and y exchanged. Between this load and the compare-exchange only
    // another writer changes the word: a compare-exchange that fails found
    // that writer's pair, and exchanges that one instead.
    void exchange()
    {
        std::uint64_t now = policy_type::load(word, memory_order_type::relaxed);
        // Release, as the other kinds' writers get from their unlock.
        while (!policy_type::compare_exchange(word, now, packed(high_half(now), low_half(now)),
                                              memory_order_type::release)) {
        }
    }

    // The pair unguarded: only when no other thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        const std::uint64_t now = policy_type::load(word, memory_order_type::relaxed);
        *x = low_half(now);
        *y = high_half(now);
    }

private:
    static constexpr std::uint64_t packed(int x, int y)
    {
        return static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32U;
    }
    static constexpr int low_half(std::uint64_t both) { return static_cast<int>(static_cast<std::uint32_t>(both)); }
    static constexpr int high_half(std::uint64_t both)
    {
        return static_cast<int>(static_cast<std::uint32_t>(both >> 32U));
    }

    typename policy_type::template atomic<std::uint64_t> word{0U};
};
