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

int onrdlock(pthread_rwlock_t *lock);
int onwrlock(pthread_rwlock_t *lock);
int onunlock(pthread_rwlock_t *lock);
int ontrywrlock(pthread_rwlock_t *lock);
int onclockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline);

int realrdlock(pthread_rwlock_t *lock);
int realwrlock(pthread_rwlock_t *lock);
int realunlock(pthread_rwlock_t *lock);
int realtrywrlock(pthread_rwlock_t *lock);
int realclockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline);
