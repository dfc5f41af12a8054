#pragma once

// Between the exported calls (exports.cpp) and the kinds.

#include "companions/preload/deadline.hpp"
#include "companions/preload/kinds.hpp"
#include "companions/preload/profile.hpp"

#include <pthread.h>

// The kind that serves lock: the control for a process-shared one.
const kind_ops &ops_for(pthread_rwlock_t *lock) noexcept;

// The kind that serves a lock made with attributes (null for the defaults).
const kind_ops &ops_for_init(const pthread_rwlockattr_t *attributes) noexcept;

// The control with the profile off: each call goes straight to glibc's.
bool plain_control() noexcept;

// A blocking ask, a try and a timed ask of side, through the lock's kind.
int blocking_ask(pthread_rwlock_t *lock, hold_side side) noexcept;
int try_ask(pthread_rwlock_t *lock, hold_side side) noexcept;
int timed_ask(pthread_rwlock_t *lock, hold_side side, const ask_deadline &deadline) noexcept;
