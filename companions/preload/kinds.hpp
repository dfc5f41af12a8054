#pragma once

// A kind, as the wrappers see it: one call for each ask, with every timed
// ask's deadline in one form. Each kind's calls are in a file of its
// family's; the wrappers pick the kind once and call through its table.

#include "companions/preload/deadline.hpp"

#include <pthread.h>

struct kind_ops {
    int (*init)(pthread_rwlock_t *, const pthread_rwlockattr_t *) noexcept;
    int (*destroy)(pthread_rwlock_t *) noexcept;
    int (*read)(pthread_rwlock_t *) noexcept;
    int (*try_read)(pthread_rwlock_t *) noexcept;
    int (*timed_read)(pthread_rwlock_t *, const ask_deadline &) noexcept;
    int (*write)(pthread_rwlock_t *) noexcept;
    int (*try_write)(pthread_rwlock_t *) noexcept;
    int (*timed_write)(pthread_rwlock_t *, const ask_deadline &) noexcept;
    int (*unlock)(pthread_rwlock_t *) noexcept;
    // The kind keeps each thread's read holds in its list (held_reads.hpp).
    bool lists_reads;
};

// glibc's lock as the program made it; with writers preferred; with every
// hold exclusive (glibc_kinds.cpp).
extern const kind_ops control_ops;
extern const kind_ops writer_first_ops;
extern const kind_ops mutex_ops;
// Concurrency Kit's phase-fair lock in place (phase_fair_kind.cpp).
extern const kind_ops phase_fair_ops;
// A biased read path over the program's own lock (biased_kind.cpp).
extern const kind_ops biased_ops;
