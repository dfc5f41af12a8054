// The library's face: glibc's reader-writer lock calls, defined here
// unversioned, so that the dynamic linker binds a program's call of any of
// glibc's versions of each (clockrdlock has two) to these. The control with
// the profile off passes each call to glibc's own, exactly as made, after
// one load of the settled word.

#include "companions/preload/profile.hpp"
#include "companions/preload/real_calls.hpp"
#include "companions/preload/wrappers.hpp"

#include <pthread.h>

#include <ctime>

// The library is built with hidden visibility: these alone are its face.
#pragma GCC visibility push(default)
// The parameters take the library's names, not glibc's reserved ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int pthread_rwlock_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attributes) noexcept
{
    return ops_for_init(attributes).init(lock, attributes);
}

int pthread_rwlock_destroy(pthread_rwlock_t *lock) noexcept
{
    return ops_for(lock).destroy(lock);
}

int pthread_rwlock_rdlock(pthread_rwlock_t *lock) noexcept
{
    if (plain_control()) [[likely]] {
        return got(found_calls.rdlock)(lock);
    }
    return blocking_ask(lock, hold_side::read);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t *lock) noexcept
{
    if (plain_control()) [[likely]] {
        return got(found_calls.tryrdlock)(lock);
    }
    return try_ask(lock, hold_side::read);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t *lock, const timespec *at) noexcept
{
    if (plain_control()) {
        return got(found_calls.timedrdlock)(lock, at);
    }
    return timed_ask(lock, hold_side::read, deadline_of(CLOCK_REALTIME, at));
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *at) noexcept
{
    if (plain_control()) {
        return got(found_calls.clockrdlock)(lock, clock, at);
    }
    return timed_ask(lock, hold_side::read, deadline_of(clock, at));
}

int pthread_rwlock_wrlock(pthread_rwlock_t *lock) noexcept
{
    if (plain_control()) [[likely]] {
        return got(found_calls.wrlock)(lock);
    }
    return blocking_ask(lock, hold_side::write);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t *lock) noexcept
{
    if (plain_control()) [[likely]] {
        return got(found_calls.trywrlock)(lock);
    }
    return try_ask(lock, hold_side::write);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t *lock, const timespec *at) noexcept
{
    if (plain_control()) {
        return got(found_calls.timedwrlock)(lock, at);
    }
    return timed_ask(lock, hold_side::write, deadline_of(CLOCK_REALTIME, at));
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *at) noexcept
{
    if (plain_control()) {
        return got(found_calls.clockwrlock)(lock, clock, at);
    }
    return timed_ask(lock, hold_side::write, deadline_of(clock, at));
}

int pthread_rwlock_unlock(pthread_rwlock_t *lock) noexcept
{
    if (plain_control()) [[likely]] {
        return got(found_calls.unlock)(lock);
    }
    return release(lock);
}

#if RWKIND_TIME64_NAMES
// The names a 32-bit program built with _TIME_BITS=64 calls, which take
// 64-bit seconds; the names are glibc's (NOLINT).
int __pthread_rwlock_timedrdlock64(pthread_rwlock_t *lock, const time64_spec *at) noexcept // NOLINT
{
    if (plain_control()) {
        return got(found_calls.timedrdlock64)(lock, at);
    }
    return timed_ask(lock, hold_side::read, deadline_of(CLOCK_REALTIME, at));
}

int __pthread_rwlock_clockrdlock64(pthread_rwlock_t *lock, clockid_t clock, // NOLINT
                                   const time64_spec *at) noexcept
{
    if (plain_control()) {
        return got(found_calls.clockrdlock64)(lock, clock, at);
    }
    return timed_ask(lock, hold_side::read, deadline_of(clock, at));
}

int __pthread_rwlock_timedwrlock64(pthread_rwlock_t *lock, const time64_spec *at) noexcept // NOLINT
{
    if (plain_control()) {
        return got(found_calls.timedwrlock64)(lock, at);
    }
    return timed_ask(lock, hold_side::write, deadline_of(CLOCK_REALTIME, at));
}

int __pthread_rwlock_clockwrlock64(pthread_rwlock_t *lock, clockid_t clock, // NOLINT
                                   const time64_spec *at) noexcept
{
    if (plain_control()) {
        return got(found_calls.clockwrlock64)(lock, clock, at);
    }
    return timed_ask(lock, hold_side::write, deadline_of(clock, at));
}
#endif
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
#pragma GCC visibility pop
