/*
 * Sends a linked program's read-lock, write-lock and unlock calls to the test's hooks, which can
 * reach the pthread functions through the real* calls.
 */
#include "tests/wrappedrwlock.hpp"

#include <pthread.h>

// The wrappers' names are the ones the linker's --wrap gives.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
// Only the linker's --wrap resolves these names; without it the link fails.
int __real_pthread_rwlock_rdlock(pthread_rwlock_t *lock);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t *lock);
int __real_pthread_rwlock_unlock(pthread_rwlock_t *lock);

int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t *lock)
{
    // The caller takes the hook's result for the lock call's own.
    return onrdlock(lock);
}

int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t *lock)
{
    return onwrlock(lock);
}

int __wrap_pthread_rwlock_unlock(pthread_rwlock_t *lock)
{
    return onunlock(lock);
}
} // extern "C"

int realrdlock(pthread_rwlock_t *lock)
{
    // The plain pthread name would be wrapped here too, and a hook calling this would recurse
    // endlessly.
    return __real_pthread_rwlock_rdlock(lock);
}

int realwrlock(pthread_rwlock_t *lock)
{
    return __real_pthread_rwlock_wrlock(lock);
}

int realunlock(pthread_rwlock_t *lock)
{
    return __real_pthread_rwlock_unlock(lock);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
