#pragma once

// The C library's own reader-writer lock calls, which the library's
// wrappers hide: found with dlsym(RTLD_NEXT) at the first need.

#include "companions/preload/deadline.hpp"

#include <pthread.h>

#include <atomic>
#include <ctime>

// Each pointer is an atomic, since threads that race to find them all store
// them; loaded relaxed, it costs what a plain load does.
template <class function_type> using real_call = std::atomic<function_type *>;
struct real_rwlock_calls {
    real_call<int(pthread_rwlock_t *, const pthread_rwlockattr_t *)> init;
    real_call<int(pthread_rwlock_t *)> destroy;
    real_call<int(pthread_rwlock_t *)> rdlock;
    real_call<int(pthread_rwlock_t *)> tryrdlock;
    real_call<int(pthread_rwlock_t *, const timespec *)> timedrdlock;
    real_call<int(pthread_rwlock_t *, clockid_t, const timespec *)> clockrdlock;
    real_call<int(pthread_rwlock_t *)> wrlock;
    real_call<int(pthread_rwlock_t *)> trywrlock;
    real_call<int(pthread_rwlock_t *, const timespec *)> timedwrlock;
    real_call<int(pthread_rwlock_t *, clockid_t, const timespec *)> clockwrlock;
    real_call<int(pthread_rwlock_t *)> unlock;
#if RWKIND_TIME64_NAMES
    real_call<int(pthread_rwlock_t *, const time64_spec *)> timedrdlock64;
    real_call<int(pthread_rwlock_t *, clockid_t, const time64_spec *)> clockrdlock64;
    real_call<int(pthread_rwlock_t *, const time64_spec *)> timedwrlock64;
    real_call<int(pthread_rwlock_t *, clockid_t, const time64_spec *)> clockwrlock64;
#endif
};

// Found once; the flag, set last with release, publishes them.
extern real_rwlock_calls found_calls;
extern std::atomic<bool> calls_found;
void find_real_calls() noexcept;

// The real calls. A call may come before the library's constructor has
// run, from another library's constructor: the first caller finds them.
// Inline, so that a call costs a load and a branch, not a call of its own.
inline const real_rwlock_calls &real() noexcept
{
    if (!calls_found.load(std::memory_order_acquire)) [[unlikely]] {
        find_real_calls();
    }
    return found_calls;
}

// The function a pointer of real() holds.
template <class function_type> function_type *got(const real_call<function_type> &call) noexcept
{
    return call.load(std::memory_order_relaxed);
}

// The real clocked asks on a deadline in the library's own form: glibc's
// 64-bit one where the target has both.
int real_clock_read(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept;
int real_clock_write(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept;
