#pragma once

// A test linked with the wrapped_rwlock library has pthread_rwlock_rdlock,
// pthread_rwlock_wrlock, pthread_rwlock_unlock, and the two asks that may
// come back empty, pthread_rwlock_trywrlock and pthread_rwlock_clockwrlock,
// wrapped (the linker's --wrap): every call comes first to the test's own
// hook below, which may make the real call through the matching real*
// function. The hooks have no default: each test that links the wrappers
// says what its calls do.

#include <pthread.h>

#include <ctime>

int on_rdlock(pthread_rwlock_t *lock);
int on_wrlock(pthread_rwlock_t *lock);
int on_unlock(pthread_rwlock_t *lock);
int on_trywrlock(pthread_rwlock_t *lock);
int on_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline);

int real_rdlock(pthread_rwlock_t *lock);
int real_wrlock(pthread_rwlock_t *lock);
int real_unlock(pthread_rwlock_t *lock);
int real_trywrlock(pthread_rwlock_t *lock);
int real_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline);
