/*
 * Keeps two ints that one writer swaps while readers sum them, never mixing an old half with a new
 * one. One template guards the pair with a counter, odd during a swap, and its readers retry; the
 * other packs both into one 64-bit word, so a single load is enough. Both reach their atomics only
 * through the Policy parameter, which stdpolicy fills with std::atomic, and both stop the program
 * when they detect a second writer.
 */
#pragma once

// Placeholder until the sequence-lock header lands: the same interface.

#include "report.hpp"
#include "wrappedsum.hpp"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

struct stdpolicy {
    template <class T> using atomic = std::atomic<T>;
    using order = std::memory_order;
    static constexpr order relaxed = std::memory_order_relaxed;
    static constexpr order acquire = std::memory_order_acquire;
    static constexpr order release = std::memory_order_release;
    static constexpr order acqrel = std::memory_order_acq_rel;
    template <class T> static T load(const atomic<T> &a, order o) { return a.load(o); }
    template <class T> static void store(atomic<T> &a, T v, order o) { a.store(v, o); }
    template <class T> static T fetchadd(atomic<T> &a, T v, order o) { return a.fetch_add(v, o); }
    // On failure, expected is overwritten with the value found, read relaxed whatever order was
    // asked for success.
    template <class T> static bool compareexchange(atomic<T> &a, T &expected, T desired, order o)
    {
        return a.compare_exchange_strong(expected, desired, o, relaxed);
    }
    static void yield() { sched_yield(); }
    [[noreturn]] static void secondwriter(const char *kind)
    {
        reporterror(kind, EBUSY);
        std::abort();
    }
};

template <class Policy> class seqlockpair {
public:
    // Leaves the counter even throughout, so a reader running beside it gets no warning: call it
    // while no other thread uses the pair.
    void set(int x, int y)
    {
        Policy::store(sequence_, 0U, Policy::relaxed);
        Policy::store(x_, x, Policy::relaxed);
        Policy::store(y_, y, Policy::relaxed);
    }
    // work runs again on each attempt that got past the odd check, so it must bear repeating.
    template <class Work> int read(Work work, std::uint64_t *retries)
    {
        for (;;) {
            const unsigned before = Policy::load(sequence_, Policy::acquire);
            if ((before & 1U) != 0) {
                ++*retries;
                Policy::yield();
                continue;
            }
            // Acquire on both words keeps the closing counter load after them; a reader that sees
            // a swapped word then also sees the counter moved.
            const int x = Policy::load(x_, Policy::acquire);
            const int y = Policy::load(y_, Policy::acquire);
            work();
            if (Policy::load(sequence_, Policy::relaxed) == before) {
                return wrappedsum(x, y);
            }
            ++*retries;
        }
    }
    void exchange()
    {
        // From 4 the counter goes to 5 here and to 6 at the end. The release stores below keep
        // this relaxed step visible before either new word.
        const unsigned before = Policy::fetchadd(sequence_, 1U, Policy::relaxed);
        if ((before & 1U) != 0) {
            Policy::secondwriter("seqlock: a second writer");
        }
        const int x = Policy::load(x_, Policy::relaxed);
        const int y = Policy::load(y_, Policy::relaxed);
        Policy::store(x_, y, Policy::release);
        Policy::store(y_, x, Policy::release);
        if (Policy::fetchadd(sequence_, 1U, Policy::release) != before + 1) {
            Policy::secondwriter("seqlock: a second writer");
        }
    }
    void peek(int *x, int *y) const
    {
        *x = Policy::load(x_, Policy::relaxed);
        *y = Policy::load(y_, Policy::relaxed);
    }

private:
    typename Policy::template atomic<unsigned> sequence_{0};
    typename Policy::template atomic<int> x_{0};
    typename Policy::template atomic<int> y_{0};
};

template <class Policy> class onewordpair {
public:
    void set(int x, int y) { Policy::store(word_, packed(x, y), Policy::relaxed); }
    template <class Work> int read(Work work, std::uint64_t * /*retries*/)
    {
        const std::uint64_t word = Policy::load(word_, Policy::acquire);
        work();
        return wrappedsum(low(word), high(word));
    }
    void exchange()
    {
        std::uint64_t word = Policy::load(word_, Policy::relaxed);
        // Fails if the word no longer holds the value just loaded.
        if (!Policy::compareexchange(word_, word, packed(high(word), low(word)), Policy::release)) {
            Policy::secondwriter("one word: a second writer");
        }
    }
    void peek(int *x, int *y) const
    {
        const std::uint64_t word = Policy::load(word_, Policy::relaxed);
        *x = low(word);
        *y = high(word);
    }

private:
    static std::uint64_t packed(int x, int y)
    {
        // Going through uint32_t stops a negative x from sign-extending over y: (-1, 2) packs to
        // 0x00000002FFFFFFFF.
        return static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32U;
    }
    static int low(std::uint64_t word) { return static_cast<int>(static_cast<std::uint32_t>(word)); }
    static int high(std::uint64_t word) { return static_cast<int>(static_cast<std::uint32_t>(word >> 32U)); }
    typename Policy::template atomic<std::uint64_t> word_{0};
};
