#pragma once

// The few fields of glibc's pthread_rwlock_t that the library reads or
// writes. glibc sets __shared and __flags once, at init or in the static
// initializer, and never changes them after; the kinds that keep state of
// their own in the lock keep it clear of both, so that a process-shared or
// writer-preferring lock is still told apart by every call.

#include <pthread.h>

#include <atomic>

// Whether the lock is process-shared: such a lock is the C library's
// alone, since another process may use it without this library.
inline bool process_shared(pthread_rwlock_t *lock) noexcept
{
    return std::atomic_ref(lock->__data.__shared).load(std::memory_order_relaxed) != 0;
}

// The lock's preference, as glibc reads it at every call.
inline auto &lock_flags(pthread_rwlock_t *lock) noexcept
{
    return lock->__data.__flags;
}

// The thread that holds the lock's write side, by thread id, where the kind
// keeps it in glibc's own field for that: 0 for none.
inline std::atomic_ref<int> lock_writer(pthread_rwlock_t *lock) noexcept
{
    return std::atomic_ref<int>(lock->__data.__cur_writer);
}
