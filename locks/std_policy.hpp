#pragma once

// The policy of seq_pair.hpp on std::atomic, for the programs: kept apart from
// seq_pair.hpp so that the model checker, which takes the std::memory_order
// names over with macros of its own, sees only the templates.

#include "locks/seq_pair.hpp"
#include "src/lib/report.hpp"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// onewordpair's word: a lock inside the atomic would make it a lock kind
// like the others. The 32-bit build has it too, through cmpxchg8b.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the one word needs a lock-free 64-bit atomic");

struct stdpolicy {
    template <class T> using atomic = std::atomic<T>;

    static constexpr std::memory_order translate(memoryorder how)
    {
        switch (how) {
        case memoryorder::relaxed:
            return std::memory_order_relaxed;
        case memoryorder::acquire:
            return std::memory_order_acquire;
        case memoryorder::release:
            return std::memory_order_release;
        case memoryorder::acqrel:
            return std::memory_order_acq_rel;
        }
        return std::memory_order_seq_cst;
    }

    template <class T> static T load(const atomic<T> &from, memoryorder how) { return from.load(translate(how)); }
    template <class T> static void store(atomic<T> &to, T value, memoryorder how) { to.store(value, translate(how)); }
    template <class T> static T fetchadd(atomic<T> &to, T value, memoryorder how)
    {
        return to.fetch_add(value, translate(how));
    }
    template <class T> static bool compareexchange(atomic<T> &to, T &expected, T desired, memoryorder how)
    {
        return to.compare_exchange_strong(expected, desired, translate(how));
    }

    static void yield() { sched_yield(); }

    // Two writers at once would tear the pair: say so in the project's one
    // line and stop, as a failed lock call does.
    [[noreturn]] static void secondwriter(const char *kind) { stopwith(EBUSY, "%s: a second writer", kind); }
};
