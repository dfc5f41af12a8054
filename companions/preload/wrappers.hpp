#pragma once

// Between the exported calls (exports.cpp) and the kinds.

#include "companions/preload/deadline.hpp"
#include "companions/preload/kinds.hpp"
#include "companions/preload/profile.hpp"

#include <pthread.h>

#include <atomic>

// The kind that serves lock: the control for a process-shared one.
const kind_ops &ops_for(pthread_rwlock_t *lock) noexcept;

// The kind that serves a lock made with attributes (null for the defaults).
const kind_ops &ops_for_init(const pthread_rwlockattr_t *attributes) noexcept;

// What every call asks first, settled at the first call and never changed
// after: the kind, shifted by dispatch_kind_shift, and whether the profile
// is on; 0 until then. One word, read with one load.
enum dispatch_bits : unsigned { dispatch_settled = 1U, dispatch_profile = 2U };
constexpr unsigned dispatch_kind_shift = 2;
extern std::atomic<unsigned> dispatch_word;

// Finds the kind, the profile and the real calls: the first call's.
unsigned settle_dispatch() noexcept;

// The settled word. Acquire, so that the real calls found before it was
// published are seen after it.
inline unsigned dispatch() noexcept
{
    const unsigned word = dispatch_word.load(std::memory_order_acquire);
    if (word == 0) [[unlikely]] {
        return settle_dispatch();
    }
    return word;
}

// The control with the profile off: each call goes straight to glibc's,
// as found_calls holds them once dispatch() has settled. The settled word
// is asked for first, so that the common case takes one compare.
inline bool plain_control() noexcept
{
    const unsigned word = dispatch_word.load(std::memory_order_acquire);
    if (word == dispatch_settled) [[likely]] {
        return true;
    }
    return word == 0 && settle_dispatch() == dispatch_settled;
}

// A blocking ask, a try and a timed ask of side, through the lock's kind.
int blocking_ask(pthread_rwlock_t *lock, hold_side side) noexcept;
int try_ask(pthread_rwlock_t *lock, hold_side side) noexcept;
int timed_ask(pthread_rwlock_t *lock, hold_side side, const ask_deadline &deadline) noexcept;

// An unlock through the lock's kind, told to the profile when it is on.
int release(pthread_rwlock_t *lock) noexcept;
