// The wrappers that the linker's --wrap sends the pthread_rwlock calls to,
// each passing its call to the test's hook, and the real calls for the hooks
// to make.

#include "tests/wrapped_rwlock.hpp"

#include <pthread.h>

// The wrappers' names are the ones the linker's --wrap gives.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
int __real_pthread_rwlock_rdlock(pthread_rwlock_t *lock);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t *lock);
int __real_pthread_rwlock_unlock(pthread_rwlock_t *lock);
int __real_pthread_rwlock_trywrlock(pthread_rwlock_t *lock);
int __real_pthread_rwlock_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline);

int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t *lock)
{
    return on_rdlock(lock);
}

int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t *lock)
{
    return on_wrlock(lock);
}

int __wrap_pthread_rwlock_unlock(pthread_rwlock_t *lock)
{
    return on_unlock(lock);
}

int __wrap_pthread_rwlock_trywrlock(pthread_rwlock_t *lock)
{
    return on_trywrlock(lock);
}

int __wrap_pthread_rwlock_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline)
{
    return on_clockwrlock(lock, clock, deadline);
}
} // extern "C"

int real_rdlock(pthread_rwlock_t *lock)
{
    return __real_pthread_rwlock_rdlock(lock);
}

int real_wrlock(pthread_rwlock_t *lock)
{
    return __real_pthread_rwlock_wrlock(lock);
}

int real_unlock(pthread_rwlock_t *lock)
{
    return __real_pthread_rwlock_unlock(lock);
}

int real_trywrlock(pthread_rwlock_t *lock)
{
    return __real_pthread_rwlock_trywrlock(lock);
}

int real_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline)
{
    return __real_pthread_rwlock_clockwrlock(lock, clock, deadline);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
