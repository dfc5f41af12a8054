#pragma once

// The lock kinds' guards, each with the standard verbs (lock, unlock,
// lock_shared, unlock_shared, try_lock, try_lock_until) and its traits as
// constants, so that one template, guardedpair, makes a kind of any of them.
// Every lock call's result is checked, and a lock call that fails ends the
// process: going on would touch the pair unguarded.

#include "locks/clock.hpp"
#include "locks/kind.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <shared_mutex>
#include <system_error>

#if APPLE_HAVE_TBB
#include <oneapi/tbb/queuing_rw_mutex.h>
#endif
#if APPLE_HAVE_CK
#include <ck_brlock.h>
#include <ck_pflock.h>
#endif

// ThreadSanitizer (of g++ 12) knows neither pthread_mutex_clocklock nor
// pthread_rwlock_clockwrlock, which libstdc++'s timed lock calls too: it
// would take their holds for none, and call the guarded exchange a race.
// Built for it, every bounded ask polls until its deadline instead.
constexpr bool threadsanitizer = APPLE_TSAN != 0;

// Tries until the deadline, sleeping between tries, from 1 us doubling up to
// 1 ms: a poller that sleeps leaves the processor to the holders it waits
// for, and costs them little.
template <class Trylock> bool polluntil(Trylock trylock, std::int64_t deadline)
{
    std::int64_t pause = 1'000;
    for (;;) {
        if (trylock()) {
            return true;
        }
        const std::int64_t now = monotonicns();
        if (now >= deadline) {
            return false;
        }
        sleepuntil(std::min(now + pause, deadline));
        pause = std::min<std::int64_t>(pause * 2, 1'000'000);
    }
}

// A timed pthread call's result: true if it took the lock, false if it timed out.
inline bool timedresult(const char *call, int error)
{
    if (error == ETIMEDOUT) {
        return false;
    }
    lockordie(call, error);
    return true;
}

// A try call's result: true if it took the lock, false if it was busy.
inline bool tryresult(const char *call, int error)
{
    if (error == EBUSY) {
        return false;
    }
    lockordie(call, error);
    return true;
}

// The ends of a hold that cannot go wrong quietly: a failed release found
// later, or a lock that says it took what it did not.
[[noreturn]] inline void holdlost(const char *what)
{
    reporterror(what, EBUSY);
    std::abort();
}

// pthread_mutex_t: one holder at a time, reader or writer.
class mutexguard {
public:
    static constexpr kindtraits traits{.name = "mutex", .readerssleep = true};
    using reader = nohandle;

    bool init() { return checkcall("pthread_mutex_init", pthread_mutex_init(&mutex_, nullptr)); }
    bool destroy() { return checkcall("pthread_mutex_destroy", pthread_mutex_destroy(&mutex_)); }
    void lock() { lockordie("pthread_mutex_lock", pthread_mutex_lock(&mutex_)); }
    void unlock() { lockordie("pthread_mutex_unlock", pthread_mutex_unlock(&mutex_)); }
    void lock_shared(reader & /*handle*/) { lock(); }
    void unlock_shared(reader & /*handle*/) { unlock(); }
    bool try_lock() { return tryresult("pthread_mutex_trylock", pthread_mutex_trylock(&mutex_)); }
    bool try_lock_until(std::int64_t deadline)
    {
        if constexpr (threadsanitizer) {
            return polluntil([this] { return try_lock(); }, deadline);
        }
        const timespec at = timespecat(deadline);
        return timedresult("pthread_mutex_clocklock", pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &at));
    }

private:
    pthread_mutex_t mutex_{};
};

// pthread_rwlock_t: with default attributes, the lock exactly as apple makes
// it, which lets a reader in beside another even while a writer waits; or
// with PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP, which makes new readers
// wait behind a waiting writer.
template <bool writerfirst> class rwlockguard {
public:
    static constexpr kindtraits traits{.name = writerfirst ? "writer-first" : "reader-first"};
    using reader = nohandle;

    bool init()
    {
        if constexpr (!writerfirst) {
            return checkcall("pthread_rwlock_init", pthread_rwlock_init(&rwlock_, nullptr));
        }
        pthread_rwlockattr_t attributes;
        if (!checkcall("pthread_rwlockattr_init", pthread_rwlockattr_init(&attributes))) {
            return false;
        }
        const bool made =
            checkcall("pthread_rwlockattr_setkind_np",
                      pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP)) &&
            checkcall("pthread_rwlock_init", pthread_rwlock_init(&rwlock_, &attributes));
        return checkcall("pthread_rwlockattr_destroy", pthread_rwlockattr_destroy(&attributes)) && made;
    }
    bool destroy() { return checkcall("pthread_rwlock_destroy", pthread_rwlock_destroy(&rwlock_)); }
    void lock() { lockordie("pthread_rwlock_wrlock", pthread_rwlock_wrlock(&rwlock_)); }
    void unlock() { lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(&rwlock_)); }
    void lock_shared(reader & /*handle*/) { lockordie("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&rwlock_)); }
    void unlock_shared(reader & /*handle*/) { unlock(); }
    bool try_lock() { return tryresult("pthread_rwlock_trywrlock", pthread_rwlock_trywrlock(&rwlock_)); }
    bool try_lock_until(std::int64_t deadline)
    {
        if constexpr (threadsanitizer) {
            return polluntil([this] { return try_lock(); }, deadline);
        }
        const timespec at = timespecat(deadline);
        return timedresult("pthread_rwlock_clockwrlock", pthread_rwlock_clockwrlock(&rwlock_, CLOCK_MONOTONIC, &at));
    }

private:
    pthread_rwlock_t rwlock_{};
};

// Runs one of the standard library's lock calls, which throws
// std::system_error where pthread's call returned an error it reports: the
// project's one line, then the abort, as for the pthread kinds.
template <class Call> void stdlockordie(const char *call, Call lockcall)
{
    try {
        lockcall();
    } catch (const std::system_error &failure) {
        reporterror(call, failure.code().value());
        std::abort();
    }
}

// How long a released write hold may take to show as released, before it
// counts as one that a failed release left taken: far longer than any
// other writer here holds it.
constexpr std::int64_t releasegracens = 100'000'000;

// std::shared_mutex and std::shared_timed_mutex. libstdc++ builds both on
// pthread_rwlock_t with default attributes, throws only for EDEADLK, and
// discards every other result: an unlock that failed leaves the hold taken
// and says nothing, and a lock_shared that failed returns as if it held. So
// the writer checks what it can: after its lock that no reader can get in,
// and after its unlock that a reader can again; idle() finds a read hold
// left taken. A reader's own lock_shared cannot be checked without a second
// atomic operation on every read, which would measure the check, not the lock.
template <class Shared, bool timed> class stdsharedguard {
public:
    // std::shared_mutex has no timed lock: its writer polls.
    static constexpr kindtraits traits{.name = timed ? "shared_timed_mutex" : "shared_mutex",
                                       .bound = timed ? askbound::timed : askbound::polled};
    using reader = nohandle;

    // Made with the record; nothing can fail.
    static bool init() { return true; }
    static bool destroy() { return true; }
    void lock()
    {
        stdlockordie(timed ? "std::shared_timed_mutex::lock" : "std::shared_mutex::lock", [this] { shared_.lock(); });
        held();
    }
    void unlock()
    {
        shared_.unlock();
        released();
    }
    void lock_shared(reader & /*handle*/)
    {
        stdlockordie(timed ? "std::shared_timed_mutex::lock_shared" : "std::shared_mutex::lock_shared",
                     [this] { shared_.lock_shared(); });
    }
    void unlock_shared(reader & /*handle*/) { shared_.unlock_shared(); }
    // libstdc++'s try_lock says true for every error but EBUSY.
    bool try_lock()
    {
        bool got = false;
        stdlockordie(timed ? "std::shared_timed_mutex::try_lock" : "std::shared_mutex::try_lock",
                     [this, &got] { got = shared_.try_lock(); });
        if (got) {
            held();
        }
        return got;
    }
    bool try_lock_until(std::int64_t deadline)
    {
        if constexpr (timed && !threadsanitizer) {
            // steady_clock is CLOCK_MONOTONIC, and libstdc++ waits on it with
            // pthread_rwlock_clockwrlock: a step of the wall clock changes nothing.
            const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
            bool got = false;
            stdlockordie("std::shared_timed_mutex::try_lock_until",
                         [this, &got, until] { got = shared_.try_lock_until(until); });
            if (got) {
                held();
            }
            return got;
        }
        return polluntil([this] { return try_lock(); }, deadline);
    }

private:
    // The write hold taken: no reader can get in beside it.
    void held()
    {
        if (shared_.try_lock_shared()) {
            shared_.unlock_shared();
            holdlost(timed ? "std::shared_timed_mutex::lock returned without the hold"
                           : "std::shared_mutex::lock returned without the hold");
        }
    }
    // The write hold let go: a reader can get in again, at once unless
    // another writer holds it for a moment.
    void released()
    {
        const bool free = polluntil([this] { return shared_.try_lock_shared(); }, monotonicns() + releasegracens);
        if (!free) {
            holdlost(timed ? "std::shared_timed_mutex::unlock left the hold taken"
                           : "std::shared_mutex::unlock left the hold taken");
        }
        shared_.unlock_shared();
    }

    Shared shared_;
};

using sharedmutexguard = stdsharedguard<std::shared_mutex, false>;
using sharedtimedguard = stdsharedguard<std::shared_timed_mutex, true>;

#if APPLE_HAVE_TBB
// oneTBB's queuing_rw_mutex: holds are granted in the order asked, each
// asker spinning on a node of its own in the queue (with a yield after a
// while). A reader's handle is its queue node; a writer's lives on its stack.
class fairguard {
public:
    static constexpr kindtraits traits{.name = "fair", .bound = askbound::queued};
    struct reader {
        tbb::queuing_rw_mutex::scoped_lock node;
    };

    // The writers' node only zeroes itself, though not said to be noexcept;
    // a kind kept in static storage must not throw.
    fairguard() noexcept = default;

    static bool init() { return true; }
    static bool destroy() { return true; }
    void lock() { writer_.acquire(fair_, true); }
    void unlock() { writer_.release(); }
    void lock_shared(reader &handle) { handle.node.acquire(fair_, false); }
    static void unlock_shared(reader &handle) { handle.node.release(); }
    bool try_lock() { return writer_.try_acquire(fair_, true); }
    // The queue has no bound: the ask waits for every hold asked before it.
    bool try_lock_until(std::int64_t /*deadline*/)
    {
        lock();
        return true;
    }

private:
    tbb::queuing_rw_mutex fair_;
    // The writers' node: writers take it one at a time, under the writer hold.
    tbb::queuing_rw_mutex::scoped_lock writer_;
};
#endif

#if APPLE_HAVE_CK
// A phase-fair lock: readers and writers take turns by phase, so neither
// starves; every wait spins, with no place for a yield.
class phasefairguard {
public:
    static constexpr kindtraits traits{.name = "phase-fair", .bound = askbound::queued, .spinsonly = true};
    using reader = nohandle;

    bool init()
    {
        ck_pflock_init(&lock_);
        return true;
    }
    static bool destroy() { return true; }
    void lock() { ck_pflock_write_lock(&lock_); }
    void unlock() { ck_pflock_write_unlock(&lock_); }
    void lock_shared(reader & /*handle*/) { ck_pflock_read_lock(&lock_); }
    void unlock_shared(reader & /*handle*/) { ck_pflock_read_unlock(&lock_); }
    // No try lock: idle when every writer that came in has gone, no writer
    // is present, and every reader that came in has gone.
    bool idle()
    {
        const std::uint32_t in = ck_pr_load_32(&lock_.rin);
        return ck_pr_load_32(&lock_.win) == ck_pr_load_32(&lock_.wout) && (in & CK_PFLOCK_WBITS) == 0 &&
               (in & CK_PFLOCK_LSB) == (ck_pr_load_32(&lock_.rout) & CK_PFLOCK_LSB);
    }
    bool try_lock_until(std::int64_t /*deadline*/)
    {
        lock();
        return true;
    }

private:
    ck_pflock_t lock_{};
};

// A big-reader lock: each reader registers a slot of its own and marks only
// that slot to read, so a read writes nothing that other readers read; a
// writer raises its flag and waits until every slot is clear. Its try calls
// spin a set number of steps, so every wait here yields between tries.
class bigreaderguard {
public:
    static constexpr kindtraits traits{.name = "big-reader", .bound = askbound::polled, .readwritesshared = false};
    struct reader {
        ck_brlock_reader_t slot{};
    };
    // The steps a try spins before it gives up and yields.
    static constexpr unsigned trysteps = 1024;

    bool init()
    {
        ck_brlock_init(&lock_);
        return true;
    }
    static bool destroy() { return true; }
    void enrol(reader *handle) { ck_brlock_read_register(&lock_, &handle->slot); }
    void leave(reader *handle) { ck_brlock_read_unregister(&lock_, &handle->slot); }
    void lock()
    {
        while (!try_lock()) {
            sched_yield();
        }
    }
    void unlock() { ck_brlock_write_unlock(&lock_); }
    void lock_shared(reader &handle)
    {
        while (!ck_brlock_read_trylock(&lock_, &handle.slot, trysteps)) {
            sched_yield();
        }
    }
    static void unlock_shared(reader &handle) { ck_brlock_read_unlock(&handle.slot); }
    bool try_lock() { return ck_brlock_write_trylock(&lock_, trysteps); }
    bool try_lock_until(std::int64_t deadline)
    {
        return polluntil([this] { return try_lock(); }, deadline);
    }

private:
    ck_brlock_t lock_{};
};
#endif
