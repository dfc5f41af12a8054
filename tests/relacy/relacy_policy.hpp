#pragma once

// What the memory-order checks share: the policy of seq_pair.hpp on Relacy's
// atomics, one check's run, and its bound of processor time.
//
// Relacy's header comes first: it takes over new, delete, malloc, free and
// the std::memory_order names with macros, and the headers checked, included
// after it, must still build, as they name no order but the policy's. Only
// <array>, which they take and which deletes a function, comes before it, out
// of reach of its delete.

// clang-format off
#include <array>
#include <relacy/relacy.hpp>
// clang-format on

#include "locks/seq_pair.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

// Where a call was made, as Relacy's $ gives it where $ is written: a
// default argument, filled in at the call in the header checked.
struct place {
    const char *function = __builtin_FUNCTION();
    const char *file = __builtin_FILE();
    unsigned line = __builtin_LINE();
};

// seq_pair.hpp's policy on Relacy's atomics. Each access carries the place in
// the header checked that made it, so that a failure's history names the
// line.
struct relacy_policy {
    template <class t_type> using atomic = rl::atomic<t_type>;
    static constexpr rl::memory_order translate(memory_order_type how)
    {
        switch (how) {
        case memory_order_type::relaxed:
            return rl::mo_relaxed;
        case memory_order_type::acquire:
            return rl::mo_acquire;
        case memory_order_type::release:
            return rl::mo_release;
        case memory_order_type::acqrel:
            return rl::mo_acq_rel;
        case memory_order_type::seqcst:
            return rl::mo_seq_cst;
        }
        return rl::mo_seq_cst;
    }

    static rl::debug_info info(const place &where) { return {where.function, where.file, where.line}; }

    template <class t_type>
    static t_type load(const atomic<t_type> &from, memory_order_type how, const place &where = {})
    {
        return from.load(translate(how), info(where));
    }
    template <class t_type>
    static void store(atomic<t_type> &to, t_type value, memory_order_type how, const place &where = {})
    {
        to.store(value, translate(how), info(where));
    }
    template <class t_type>
    static t_type fetch_add(atomic<t_type> &to, t_type value, memory_order_type how, const place &where = {})
    {
        return to.fetch_add(value, translate(how), info(where));
    }
    template <class t_type> static bool compare_exchange(atomic<t_type> &to, t_type &expected, t_type desired,
                                                         memory_order_type how, const place &where = {})
    {
        return to.compare_exchange_strong(expected, desired, translate(how), info(where));
    }

    static void yield(const place &where = {}) { rl::yield(1, info(where)); }

    // A second writer inside the sequence lock is a failure of the check.
    [[noreturn]] static void second_writer(const char *kind)
    {
        rl::ctx().fail_test(kind, rl::test_result_user_assert_failed, RL_INFO);
        std::abort();
    }
};

template <class suite_type> bool check()
{
    rl::test_params params;
    params.search_type = rl::sched_random;
    params.iteration_count = 200'000;
    return rl::simulate<suite_type>(params);
}

// The check's bound, in processor time rather than wall time: a busy
// machine gives it less of a processor, not more work to do.
constexpr rlim_t cpu_seconds = APPLE_RELACY_CPU_SECONDS;

// The program's name, for the line that ends it past its bound.
inline const char *relacy_program = "relacy";

inline void stop_past_bound(int /*signal*/)
{
    constexpr const char *past_bound = ": past its bound of processor time\n";
    [[maybe_unused]] const ssize_t named = write(STDERR_FILENO, relacy_program, std::strlen(relacy_program));
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, past_bound, std::strlen(past_bound));
    _exit(EXIT_FAILURE);
}

// Past cpu_seconds of processor time, or a tighter bound already set, the
// kernel sends SIGXCPU, and the check ends with a line naming program.
inline bool bound_processor_time(const char *program)
{
    relacy_program = program;
    rlimit bound{};
    const bool known = getrlimit(RLIMIT_CPU, &bound) == 0;
    bound.rlim_cur = std::min(bound.rlim_cur, std::min(bound.rlim_max, cpu_seconds));
    if (!known || std::signal(SIGXCPU, stop_past_bound) == SIG_ERR || setrlimit(RLIMIT_CPU, &bound) != 0) {
        // The GNU strerror_r, safe from any thread; it may return a static
        // string rather than fill the buffer.
        std::array<char, 128> buffer{};
        std::cerr << program << ": cannot bound its processor time: " << strerror_r(errno, buffer.data(), buffer.size())
                  << "\n";
        return false;
    }
    return true;
}
