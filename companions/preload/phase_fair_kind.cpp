// Concurrency Kit's phase-fair lock, in place at the start of the program's
// lock, where glibc keeps its counters: clear of __shared and __flags, so a
// process-shared lock is still told apart. A zeroed lock is a fresh one, so
// a lock from PTHREAD_RWLOCK_INITIALIZER needs nothing first. The write
// holder's thread id goes in glibc's own field for it, for EDEADLK as glibc
// gives it. The lock has neither a try nor a timed ask: the tries here
// follow its protocol and back out through its own unlock, and the timed
// asks poll the tries.

#include "companions/preload/held_reads.hpp"
#include "companions/preload/kinds.hpp"
#include "companions/preload/lock_layout.hpp"
#include "companions/preload/real_calls.hpp"

#include <cerrno>
#include <cstddef>

#if APPLE_HAVE_CK

#include <ctime>
#include <unistd.h>

#include <ck_pflock.h>

namespace {

using rwlock_data = decltype(pthread_rwlock_t::__data);
static_assert(sizeof(ck_pflock_t) <= offsetof(rwlock_data, __cur_writer));
static_assert(sizeof(ck_pflock_t) <= offsetof(rwlock_data, __shared));
static_assert(sizeof(ck_pflock_t) <= offsetof(rwlock_data, __flags));
static_assert(alignof(ck_pflock_t) <= alignof(pthread_rwlock_t));

ck_pflock_t *pflock_of(pthread_rwlock_t *lock) noexcept
{
    return reinterpret_cast<ck_pflock_t *>(lock);
}

// The thread's id, for the write holder's field.
[[gnu::tls_model("initial-exec")]] thread_local int own_id = 0;

int thread_id() noexcept
{
    if (own_id == 0) [[unlikely]] {
        own_id = static_cast<int>(gettid());
    }
    return own_id;
}

bool writes_it(pthread_rwlock_t *lock) noexcept
{
    return lock_writer(lock).load(std::memory_order_relaxed) == thread_id();
}

// Spins a while, then naps at every turn: on one processor the holder it
// waits for runs only when the waiter leaves the processor. A nap, not a
// yield: beside a busy loop a yield hands that loop a whole time slice,
// where a nap's wake takes the processor back soon after.
template <class done_type> void wait_until(done_type done) noexcept
{
    constexpr int spins = 128;
    constexpr timespec nap{.tv_sec = 0, .tv_nsec = 20'000};
    for (int turn = 0; !done(); ++turn) {
        if (turn < spins) {
            ck_pr_stall();
        } else {
            nanosleep(&nap, nullptr);
        }
    }
}

// ck_pflock_read_lock, waiting as wait_until does.
void read_lock(ck_pflock_t *pf) noexcept
{
    const std::uint32_t writer = ck_pr_faa_32(&pf->rin, CK_PFLOCK_RINC) & CK_PFLOCK_WBITS;
    if (writer != 0) {
        wait_until([pf, writer] { return (ck_pr_load_32(&pf->rin) & CK_PFLOCK_WBITS) != writer; });
    }
    ck_pr_fence_lock();
}

// ck_pflock_write_lock, waiting as wait_until does.
void write_lock(ck_pflock_t *pf) noexcept
{
    const std::uint32_t ticket = ck_pr_faa_32(&pf->win, 1);
    wait_until([pf, ticket] { return ck_pr_load_32(&pf->wout) == ticket; });
    const std::uint32_t readers = ck_pr_faa_32(&pf->rin, (ticket & CK_PFLOCK_PHID) | CK_PFLOCK_PRES);
    wait_until([pf, readers] { return ck_pr_load_32(&pf->rout) == readers; });
    ck_pr_fence_lock();
}

// A read that enters only when no writer is in or waiting for its turn.
bool try_read_lock(ck_pflock_t *pf) noexcept
{
    std::uint32_t in = ck_pr_load_32(&pf->rin);
    for (;;) {
        if ((in & CK_PFLOCK_WBITS) != 0 || ck_pr_load_32(&pf->win) != ck_pr_load_32(&pf->wout)) {
            return false;
        }
        if (ck_pr_cas_32_value(&pf->rin, in, in + CK_PFLOCK_RINC, &in)) {
            ck_pr_fence_lock();
            return true;
        }
    }
}

// A write that takes a ticket only when no writer is queued and no reader
// is in, then backs out through the lock's own unlock if readers came in
// meanwhile. A reader that arrives in a write phase waits for the phase
// bit to change, and only a writer that waits for it keeps the bit from
// coming back before it looks: so a try never starts while any reader is
// counted in, where one may be waiting on an earlier phase, and the
// readers that wait on a phase a try backed out of keep the next try out.
bool try_write_lock(ck_pflock_t *pf) noexcept
{
    const std::uint32_t ticket = ck_pr_load_32(&pf->wout);
    // The readers out before the readers in: equal, none was in between.
    const std::uint32_t out = ck_pr_load_32(&pf->rout);
    ck_pr_fence_load();
    if ((ck_pr_load_32(&pf->rin) & CK_PFLOCK_LSB) != out || ck_pr_load_32(&pf->win) != ticket ||
        !ck_pr_cas_32(&pf->win, ticket, ticket + 1)) {
        return false;
    }
    const std::uint32_t readers = ck_pr_faa_32(&pf->rin, (ticket & CK_PFLOCK_PHID) | CK_PFLOCK_PRES);
    if (ck_pr_load_32(&pf->rout) != readers) {
        ck_pflock_write_unlock(pf);
        return false;
    }
    ck_pr_fence_lock();
    return true;
}

int phase_fair_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attributes) noexcept
{
    // glibc's init zeroes the lock, which makes a fresh phase-fair one.
    return got(real().init)(lock, attributes);
}

int phase_fair_destroy(pthread_rwlock_t * /*lock*/) noexcept
{
    return 0;
}

int phase_fair_read(pthread_rwlock_t *lock) noexcept
{
    if (writes_it(lock)) {
        return EDEADLK;
    }
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    read_lock(pflock_of(lock));
    add_read(lock, no_read_slot);
    return 0;
}

int phase_fair_try_read(pthread_rwlock_t *lock) noexcept
{
    if (!read_room()) {
        return EAGAIN;
    }
    if (!try_read_lock(pflock_of(lock))) {
        return EBUSY;
    }
    add_read(lock, no_read_slot);
    return 0;
}

int phase_fair_timed_read(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    if (const int invalid = deadline_error(deadline)) {
        return invalid;
    }
    if (writes_it(lock)) {
        return EDEADLK;
    }
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    return poll_until(deadline, [lock] { return phase_fair_try_read(lock); });
}

int phase_fair_write(pthread_rwlock_t *lock) noexcept
{
    if (writes_it(lock)) {
        return EDEADLK;
    }
    write_lock(pflock_of(lock));
    lock_writer(lock).store(thread_id(), std::memory_order_relaxed);
    return 0;
}

int phase_fair_try_write(pthread_rwlock_t *lock) noexcept
{
    if (!try_write_lock(pflock_of(lock))) {
        return EBUSY;
    }
    lock_writer(lock).store(thread_id(), std::memory_order_relaxed);
    return 0;
}

int phase_fair_timed_write(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    if (const int invalid = deadline_error(deadline)) {
        return invalid;
    }
    if (writes_it(lock)) {
        return EDEADLK;
    }
    return poll_until(deadline, [lock] { return phase_fair_try_write(lock); });
}

int phase_fair_unlock(pthread_rwlock_t *lock) noexcept
{
    std::size_t slot = no_read_slot;
    if (take_read(lock, &slot)) {
        ck_pflock_read_unlock(pflock_of(lock));
        return 0;
    }
    lock_writer(lock).store(0, std::memory_order_relaxed);
    ck_pflock_write_unlock(pflock_of(lock));
    return 0;
}

} // namespace

const kind_ops phase_fair_ops{.init = phase_fair_init,
                              .destroy = phase_fair_destroy,
                              .read = phase_fair_read,
                              .try_read = phase_fair_try_read,
                              .timed_read = phase_fair_timed_read,
                              .write = phase_fair_write,
                              .try_write = phase_fair_try_write,
                              .timed_write = phase_fair_timed_write,
                              .unlock = phase_fair_unlock,
                              .lists_reads = true};

#else

// Left out of this build: RWKIND=phase-fair is refused before any call.
const kind_ops phase_fair_ops = control_ops;

#endif
