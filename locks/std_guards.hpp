#pragma once

// The standard library's guards: std::shared_mutex and
// std::shared_timed_mutex. Their lock calls throw where pthread's return an
// error, and their releases return nothing; what each checks, and how, is
// said at std_shared_guard.

#include "locks/clock.hpp"
#include "locks/guard_calls.hpp"
#include "locks/kind.hpp"
#include "src/lib/report.hpp"

#include <chrono>
#include <cstdint>
#include <shared_mutex>
#include <system_error>

// Runs one of the standard library's lock calls, which throws
// std::system_error where pthread's call returned an error it reports: the
// project's one line, then the abort, as for the pthread kinds.
template <class call_type> void std_lock_or_die(const char *call, call_type lock_call)
{
    try {
        lock_call();
    } catch (const std::system_error &failure) {
        stopwith(failure.code().value(), "%s", call);
    }
}

// How long a released write hold may take to show as released, before it
// counts as one that a failed release left taken: far longer than any
// other writer here holds it.
constexpr std::int64_t release_grace_ns = 100'000'000;

// std::shared_mutex and std::shared_timed_mutex. libstdc++ builds both on
// pthread_rwlock_t with default attributes, throws only for EDEADLK, and
// discards every other result: an unlock that failed leaves the hold taken
// and says nothing, and a lock_shared that failed returns as if it held. So
// the writer checks what it can: after its lock that no reader can get in,
// and after its unlock that a reader can again; idle() finds a read hold
// left taken. A reader's own lock_shared cannot be checked without a second
// atomic operation on every read, which would measure the check, not the lock.
template <class shared_type, bool timed> class std_shared_guard {
public:
    // std::shared_mutex has no timed lock: its writer polls.
    static constexpr kind_traits traits{.name = timed ? "shared_timed_mutex" : "shared_mutex",
                                        .bound = timed ? ask_bound::timed : ask_bound::polled,
                                        .sleeps_beside_writer = true};
    using reader_handle = no_handle;

    // Made with the record; nothing can fail.
    static bool init() { return true; }
    static bool destroy() { return true; }
    void lock()
    {
        std_lock_or_die(timed ? "std::shared_timed_mutex::lock" : "std::shared_mutex::lock",
                        [this] { shared_.lock(); });
        held();
    }
    void unlock()
    {
        shared_.unlock();
        released();
    }
    void read_lock(reader_handle & /*handle*/)
    {
        std_lock_or_die(timed ? "std::shared_timed_mutex::lock_shared" : "std::shared_mutex::lock_shared",
                        [this] { shared_.lock_shared(); });
    }
    // Unchecked here: only idle() can find a read hold this left taken.
    void read_unlock(reader_handle & /*handle*/) { shared_.unlock_shared(); }
    // libstdc++'s try_lock says true for every error but EBUSY.
    bool try_lock()
    {
        bool got = false;
        std_lock_or_die(timed ? "std::shared_timed_mutex::try_lock" : "std::shared_mutex::try_lock",
                        [this, &got] { got = shared_.try_lock(); });
        if (got) {
            held();
        }
        return got;
    }
    bool lock_by(std::int64_t deadline)
    {
        if constexpr (timed && !thread_sanitizer) {
            // steady_clock is CLOCK_MONOTONIC, and libstdc++ waits on it with
            // pthread_rwlock_clockwrlock: a step of the wall clock changes nothing.
            const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
            bool got = false;
            std_lock_or_die("std::shared_timed_mutex::try_lock_until",
                            [this, &got, until] { got = shared_.try_lock_until(until); });
            if (got) {
                held();
            }
            return got;
        }
        return poll_until([this] { return try_lock(); }, deadline);
    }

private:
    // The write hold taken: no reader can get in beside it.
    void held()
    {
        if (shared_.try_lock_shared()) {
            shared_.unlock_shared();
            hold_lost(timed ? "std::shared_timed_mutex::lock returned without the hold"
                            : "std::shared_mutex::lock returned without the hold");
        }
    }
    // The write hold let go: a reader can get in again, at once unless
    // another writer holds it for a moment.
    void released()
    {
        const bool free = poll_until([this] { return shared_.try_lock_shared(); }, monotonic_ns() + release_grace_ns);
        if (!free) {
            hold_lost(timed ? "std::shared_timed_mutex::unlock left the hold taken"
                            : "std::shared_mutex::unlock left the hold taken");
        }
        shared_.unlock_shared();
    }

    shared_type shared_;
};

using shared_mutex_guard = std_shared_guard<std::shared_mutex, false>;
using shared_timed_guard = std_shared_guard<std::shared_timed_mutex, true>;
