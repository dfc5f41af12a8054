#pragma once

// The pthread guards: the mutex, and the reader-writer lock that prefers its
// readers or its writers. Every call returns a result, and every result is
// checked: a lock call that fails ends the process, since going on would
// touch the pair unguarded.

#include "locks/clock.hpp"
#include "locks/guard_calls.hpp"
#include "locks/kind.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>

#include <cstdint>
#include <ctime>

// pthread_mutex_t: one holder at a time, reader or writer.
class mutex_guard {
public:
    static constexpr kind_traits traits{.name = "mutex",
                                        .readers_sleep = true,
                                        // One reader at a time, the lock word changed on the way in and out.
                                        .steps = {.exclusive = true}};
    using reader_handle = no_handle;

    bool init() { return checkcall("pthread_mutex_init", pthread_mutex_init(&mutex_, nullptr)); }
    bool destroy() { return checkcall("pthread_mutex_destroy", pthread_mutex_destroy(&mutex_)); }
    void lock() { lockordie("pthread_mutex_lock", pthread_mutex_lock(&mutex_)); }
    void unlock() { lockordie("pthread_mutex_unlock", pthread_mutex_unlock(&mutex_)); }
    void read_lock(reader_handle & /*handle*/) { lock(); }
    void read_unlock(reader_handle & /*handle*/) { unlock(); }
    bool try_lock() { return try_result("pthread_mutex_trylock", pthread_mutex_trylock(&mutex_)); }
    bool lock_by(std::int64_t deadline)
    {
        if constexpr (thread_sanitizer) {
            return poll_until([this] { return try_lock(); }, deadline);
        }
        const timespec at = timespec_at(deadline);
        return timed_result("pthread_mutex_clocklock", pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &at));
    }

private:
    pthread_mutex_t mutex_{};
};

// pthread_rwlock_t: with default attributes, the lock exactly as apple makes
// it, which lets a reader in beside another even while a writer waits; or
// with PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP, which makes new readers
// wait behind a waiting writer.
template <bool writer_first> class rwlock_guard {
public:
    static constexpr kind_traits traits{.name = writer_first ? "writer-first" : "reader-first",
                                        .sleeps_beside_writer = true};
    using reader_handle = no_handle;

    bool init()
    {
        if constexpr (!writer_first) {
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
    void read_lock(reader_handle & /*handle*/) { lockordie("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&rwlock_)); }
    void read_unlock(reader_handle & /*handle*/) { unlock(); }
    bool try_lock() { return try_result("pthread_rwlock_trywrlock", pthread_rwlock_trywrlock(&rwlock_)); }
    bool lock_by(std::int64_t deadline)
    {
        if constexpr (thread_sanitizer) {
            return poll_until([this] { return try_lock(); }, deadline);
        }
        const timespec at = timespec_at(deadline);
        return timed_result("pthread_rwlock_clockwrlock", pthread_rwlock_clockwrlock(&rwlock_, CLOCK_MONOTONIC, &at));
    }

private:
    pthread_rwlock_t rwlock_{};
};
