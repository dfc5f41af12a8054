#pragma once

// apple's pair guarded without a lock: a sequence lock, whose readers retry
// and whose writers wait only for each other, and the pair packed into one
// atomic word; and a record of several words under the same sequence lock.
// Templates on a policy, so that the same code runs on std::atomic
// (std_policy.hpp) and under a model checker of memory order.
//
// A policy gives:
//   template <class T> using atomic = ...;   the atomic type
//   static constexpr ... translate(memoryorder);  each order below in its own terms
//   template <class T> static T load(const atomic<T> &, memoryorder);
//   template <class T> static void store(atomic<T> &, T, memoryorder);
//   template <class T> static T fetchadd(atomic<T> &, T, memoryorder);  the value before
//   template <class T> static bool compareexchange(atomic<T> &, T &expected, T desired, memoryorder);
//       strong, never failing spuriously; on failure expected is the value found
//   static void yield();                     the spin's yield: gives the processor away
//   [[noreturn]] static void secondwriter(const char *kind);
//       a second writer inside the sequence lock caught: report and stop
// Everything is here and inline, with no virtual and no indirect call, so
// that a measured read compiles to its loads.
//
// No type here may name std::memory_order or any std::atomic member: every
// order it uses is one of memoryorder's, named where the access is, and
// each policy translates the same orders, so that the model checker checks
// the orders the programs run.

#include "locks/marks.hpp"
#include "src/lib/wrappedsum.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The orders the pair's accesses use, as every policy takes them.
enum class memoryorder { relaxed, acquire, release, acqrel };

// Writers one at a time, for the kinds whose readers take no lock: a flag
// that only writers take, so that a read's path is what it was. Acquire
// and release, so that a writer's own loads see the last writer's stores.
template <class Policy> class writerspin {
public:
    void lock()
    {
        unsigned free = 0U;
        while (!Policy::compareexchange(held_, free, 1U, memoryorder::acquire)) {
            free = 0U;
            Policy::yield();
        }
    }
    void unlock() { Policy::store(held_, 0U, memoryorder::release); }

private:
    typename Policy::template atomic<unsigned> held_{0U};
};

// The sequence lock: sequence is odd while the writer stores and goes up by
// two for every exchange; a reader keeps what it read only when the sequence
// was even and the same on both sides of its loads.
template <class Policy> class seqlockpair {
public:
    // Before any other thread can reach the pair.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as apple sets it
    void set(int x, int y)
    {
        Policy::store(sequence, 0U, memoryorder::relaxed);
        Policy::store(first, x, memoryorder::relaxed);
        Policy::store(second, y, memoryorder::relaxed);
    }

    // The sum of a whole pair. work() runs inside the read, after the loads;
    // a read that overlapped an exchange is made again, work and all, and
    // counted in *retries.
    template <class Work> int read(Work work, std::uint64_t *retries)
    {
        for (;;) {
            const unsigned before = Policy::load(sequence, memoryorder::acquire);
            if ((before & 1U) != 0) {
                // The writer is between its stores: give it the processor,
                // which under a real-time policy on one core it would not
                // get otherwise.
                ++*retries;
                Policy::yield();
                continue;
            }
            // Acquire: a store of the writer's seen here brings the odd
            // sequence before it along, so the second look cannot miss it,
            // and that look cannot move up above these loads.
            const int x = Policy::load(first, memoryorder::acquire);
            const int y = Policy::load(second, memoryorder::acquire);
            const int sum = wrappedsum(x, y);
            work();
            if (Policy::load(sequence, memoryorder::relaxed) == before) {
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
        const unsigned before = Policy::fetchadd(sequence, 1U, memoryorder::relaxed);
        if ((before & 1U) != 0) {
            Policy::secondwriter("seqlock");
        }
        // Only this writer stores the pair now, and the writers' lock
        // brought the last one's stores: its own loads need no order.
        const int x = Policy::load(first, memoryorder::relaxed);
        const int y = Policy::load(second, memoryorder::relaxed);
        // Release: each store stays after the odd step for a reader that
        // sees it.
        Policy::store(first, y, memoryorder::release);
        Policy::store(second, x, memoryorder::release);
        // Release: a reader that sees the even count sees both stores.
        if (Policy::fetchadd(sequence, 1U, memoryorder::release) != before + 1U) {
            Policy::secondwriter("seqlock");
        }
        writers.unlock();
    }

    // The pair unguarded: only when no other thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        *x = Policy::load(first, memoryorder::relaxed);
        *y = Policy::load(second, memoryorder::relaxed);
    }

private:
    writerspin<Policy> writers;
    typename Policy::template atomic<unsigned> sequence{0U};
    typename Policy::template atomic<int> first{0};
    typename Policy::template atomic<int> second{0};
};

// The sequence lock of seqlockpair over a record of up to words, as
// record.hpp's: every write sets every word, and every byte of a tail past
// them, to that write's mark, so that a read can tell it saw one write
// whole. Its orders are seqlockpair's, each for the same reason. Apart from
// seqlockpair, not sharing code with it, so that the pair's read compiles
// as it did.
template <class Policy, std::size_t words> class seqlockrecord {
public:
    static_assert(words >= 2, "a record is at least the pair's two words");

    // A record of fewer words than it holds, and a tail, before set.
    void set_bytes(long bytes) { shape_ = shape_of(static_cast<std::size_t>(bytes)); }
    // The bytes a read covers.
    [[nodiscard]] std::size_t bytes() const { return shape_bytes(shape_); }

    // Every word carries mark, before any other thread can reach the record.
    void set(int mark)
    {
        Policy::store(sequence, 0U, memoryorder::relaxed);
        storeall(mark, memoryorder::relaxed);
    }

    // The mark of a whole record. work() runs inside the read, after the
    // loads; a read that overlapped a write is made again, work and all, and
    // counted in *retries.
    template <class Work> int read(Work work, std::uint64_t *retries)
    {
        for (;;) {
            const unsigned before = Policy::load(sequence, memoryorder::acquire);
            if ((before & 1U) != 0) {
                // The writer is between its stores: give it the processor.
                ++*retries;
                Policy::yield();
                continue;
            }
            // Acquire: a store of the writer's seen here brings the odd
            // sequence before it along, so the second look cannot miss it,
            // and that look cannot move up above these loads.
            const int mark = markof(memoryorder::acquire);
            work();
            if (Policy::load(sequence, memoryorder::relaxed) == before) {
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
        const unsigned before = Policy::fetchadd(sequence, 1U, memoryorder::relaxed);
        if ((before & 1U) != 0) {
            Policy::secondwriter("seqlock");
        }
        // Only this writer stores the record now, and the writers' lock
        // brought the last one's stores: its own load needs no order.
        const int mark = nextmark(Policy::load(words_.front(), memoryorder::relaxed));
        // Release: each store stays after the odd step for a reader that
        // sees it.
        storeall(mark, memoryorder::release);
        // Release: a reader that sees the even count sees every store.
        if (Policy::fetchadd(sequence, 1U, memoryorder::release) != before + 1U) {
            Policy::secondwriter("seqlock");
        }
        writers.unlock();
    }

    // The mark, or tornmark, unguarded: only when no other thread uses it.
    [[nodiscard]] int peek() const { return markof(memoryorder::relaxed); }

private:
    // The mark every word and tail byte carries, or tornmark, each loaded
    // with how.
    [[nodiscard]] int markof(memoryorder how) const
    {
        return mark_of_record(
            shape_, [this, how](std::size_t i) { return Policy::load(words_[i], how); },
            [this, how](std::size_t i) { return Policy::load(tail_[i], how); });
    }
    // Every word and tail byte set to mark, each stored with how.
    void storeall(int mark, memoryorder how)
    {
        for (std::size_t i = 0; i < shape_.words; ++i) {
            Policy::store(words_[i], mark, how);
        }
        for (std::size_t i = 0; i < shape_.tail; ++i) {
            Policy::store(tail_[i], tail_mark(mark), how);
        }
    }

    writerspin<Policy> writers;
    // All it holds, until set_bytes gives fewer.
    record_shape shape_{.words = words, .tail = 0};
    // Odd while a writer stores, up by two for every write.
    typename Policy::template atomic<unsigned> sequence{0U};
    // Guarded by sequence: stored by the writer in, loaded by readers.
    std::array<typename Policy::template atomic<int>, words> words_{};
    std::array<typename Policy::template atomic<unsigned char>, sizeof(int) - 1> tail_{};
};

// The pair as one 64-bit word, x in the low half: one load is a whole read,
// one compare-exchange a whole exchange.
template <class Policy> class onewordpair {
public:
    // Before any other thread can reach the pair.
    void set(int x, int y) { Policy::store(word, packed(x, y), memoryorder::relaxed); }

    // The sum of the pair; work() runs after the load. No read is made
    // again, so retries stays untouched.
    template <class Work> int read(Work work, std::uint64_t * /*retries*/)
    {
        // Acquire, as a reader of the other kinds gets from its lock.
        const std::uint64_t now = Policy::load(word, memoryorder::acquire);
        const int sum = wrappedsum(lowhalf(now), highhalf(now));
        work();
        return sum;
    }

    // x and y exchanged. Between this load and the compare-exchange only
    // another writer changes the word: a compare-exchange that fails found
    // that writer's pair, and exchanges that one instead.
    void exchange()
    {
        std::uint64_t now = Policy::load(word, memoryorder::relaxed);
        // Release, as the other kinds' writers get from their unlock.
        while (!Policy::compareexchange(word, now, packed(highhalf(now), lowhalf(now)), memoryorder::release)) {
        }
    }

    // The pair unguarded: only when no other thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        const std::uint64_t now = Policy::load(word, memoryorder::relaxed);
        *x = lowhalf(now);
        *y = highhalf(now);
    }

private:
    static constexpr std::uint64_t packed(int x, int y)
    {
        return static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32U;
    }
    static constexpr int lowhalf(std::uint64_t both) { return static_cast<int>(static_cast<std::uint32_t>(both)); }
    static constexpr int highhalf(std::uint64_t both)
    {
        return static_cast<int>(static_cast<std::uint32_t>(both >> 32U));
    }

    typename Policy::template atomic<std::uint64_t> word{0U};
};
