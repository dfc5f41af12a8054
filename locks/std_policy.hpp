#pragma once

// The policy of seq_pair.hpp on std::atomic, for the programs: kept apart from
// seq_pair.hpp so that the model checker, which takes the std::memory_order
// names over with macros of its own, sees only the templates.

#include "locks/seq_pair.hpp"
#include "src/lib/report.hpp"

#include <ctime>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// one_word_pair's word: a lock inside the atomic would make it a lock kind
// like the others. The 32-bit build has it too, through cmpxchg8b.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the one word needs a lock-free 64-bit atomic");

struct std_policy {
    template <class t_type> using atomic = std::atomic<t_type>;

    static constexpr std::memory_order translate(memory_order_type how)
    {
        switch (how) {
        case memory_order_type::relaxed:
            return std::memory_order_relaxed;
        case memory_order_type::acquire:
            return std::memory_order_acquire;
        case memory_order_type::release:
            return std::memory_order_release;
        case memory_order_type::acqrel:
            return std::memory_order_acq_rel;
        case memory_order_type::seqcst:
            return std::memory_order_seq_cst;
        }
        return std::memory_order_seq_cst;
    }

    template <class t_type> static t_type load(const atomic<t_type> &from, memory_order_type how)
    {
        return from.load(translate(how));
    }
    template <class t_type> static void store(atomic<t_type> &to, t_type value, memory_order_type how)
    {
        to.store(value, translate(how));
    }
    template <class t_type> static t_type fetch_add(atomic<t_type> &to, t_type value, memory_order_type how)
    {
        return to.fetch_add(value, translate(how));
    }
    template <class t_type>
    static bool compare_exchange(atomic<t_type> &to, t_type &expected, t_type desired, memory_order_type how)
    {
        return to.compare_exchange_strong(expected, desired, translate(how));
    }

    static void yield() { sched_yield(); }
    // A short sleep, for a wait that may last long: the waiter leaves its
    // processor to the thread it waits for, and looks again soon.
    static void nap()
    {
        constexpr timespec nap_time{.tv_sec = 0, .tv_nsec = 20'000};
        nanosleep(&nap_time, nullptr);
    }

    // Two writers at once would tear the pair: say so in the project's one
    // line and stop, as a failed lock call does.
    [[noreturn]] static void second_writer(const char *kind) { stopwith(EBUSY, "%s: a second writer", kind); }
};
