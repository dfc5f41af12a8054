// The kinds that glibc's own lock serves: the control, untouched; writer-
// first, glibc's writer-preferring kind for every lock; and the mutex, every
// read ask made a write ask, all in place. The last two list each thread's
// read holds, to find a read asked again by its holder, which can wait for
// good under both.

#include "companions/preload/call_check.hpp"
#include "companions/preload/held_reads.hpp"
#include "companions/preload/kinds.hpp"
#include "companions/preload/lock_layout.hpp"
#include "companions/preload/real_calls.hpp"

#include <atomic>
#include <cerrno>
#include <type_traits>

namespace {

// A read ask that succeeded is listed; the caller made room for it.
int listed(pthread_rwlock_t *lock, int result) noexcept
{
    if (result == 0) {
        add_read(lock, no_read_slot);
    }
    return result;
}

int room_or_again() noexcept
{
    return read_room() ? 0 : EAGAIN;
}

int control_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attributes) noexcept
{
    return got(real().init)(lock, attributes);
}
int control_destroy(pthread_rwlock_t *lock) noexcept
{
    return got(real().destroy)(lock);
}
int control_read(pthread_rwlock_t *lock) noexcept
{
    return got(real().rdlock)(lock);
}
int control_try_read(pthread_rwlock_t *lock) noexcept
{
    return got(real().tryrdlock)(lock);
}
int control_write(pthread_rwlock_t *lock) noexcept
{
    return got(real().wrlock)(lock);
}
int control_try_write(pthread_rwlock_t *lock) noexcept
{
    return got(real().trywrlock)(lock);
}
int control_unlock(pthread_rwlock_t *lock) noexcept
{
    return got(real().unlock)(lock);
}

// A lock made by PTHREAD_RWLOCK_INITIALIZER has never met init: every call
// of this kind sets its preference before glibc sees the lock. That is
// sound because glibc reads __flags and never writes it after init; under
// this kind every call that reaches glibc comes through here, so the first
// one already finds the lock writer-first, and later stores write the value
// that is there. A lock some caller hands glibc directly (RTLD_DEEPBIND)
// is not served, as the manual page says.
void make_writer_first(pthread_rwlock_t *lock) noexcept
{
    auto &field = lock_flags(lock);
    using flags_type = std::remove_reference_t<decltype(field)>;
    constexpr auto writer_first = static_cast<flags_type>(PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    std::atomic_ref flags(field);
    if (flags.load(std::memory_order_relaxed) != writer_first) {
        flags.store(writer_first, std::memory_order_relaxed);
    }
}

// The wrappers hand a process-shared lock to the control: attributes here
// are a private lock's, whose only other setting is the kind.
int writer_first_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t * /*attributes*/) noexcept
{
    pthread_rwlockattr_t writer_first{};
    if (!checked_call("pthread_rwlockattr_init", pthread_rwlockattr_init(&writer_first))) {
        return got(real().init)(lock, nullptr);
    }
    checked_call("pthread_rwlockattr_setkind_np",
                 pthread_rwlockattr_setkind_np(&writer_first, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP));
    const int result = got(real().init)(lock, &writer_first);
    checked_call("pthread_rwlockattr_destroy", pthread_rwlockattr_destroy(&writer_first));
    return result;
}

int writer_first_destroy(pthread_rwlock_t *lock) noexcept
{
    return got(real().destroy)(lock);
}

int writer_first_read(pthread_rwlock_t *lock) noexcept
{
    make_writer_first(lock);
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    return listed(lock, got(real().rdlock)(lock));
}

int writer_first_try_read(pthread_rwlock_t *lock) noexcept
{
    make_writer_first(lock);
    if (const int full = room_or_again()) {
        return full;
    }
    return listed(lock, got(real().tryrdlock)(lock));
}

int writer_first_timed_read(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    make_writer_first(lock);
    if (const int invalid = deadline_error(deadline)) {
        return invalid;
    }
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    return listed(lock, real_clock_read(lock, deadline));
}

int writer_first_write(pthread_rwlock_t *lock) noexcept
{
    make_writer_first(lock);
    return got(real().wrlock)(lock);
}

int writer_first_try_write(pthread_rwlock_t *lock) noexcept
{
    make_writer_first(lock);
    return got(real().trywrlock)(lock);
}

int writer_first_timed_write(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    make_writer_first(lock);
    return real_clock_write(lock, deadline);
}

int listed_unlock(pthread_rwlock_t *lock) noexcept
{
    std::size_t slot = no_read_slot;
    take_read(lock, &slot);
    return got(real().unlock)(lock);
}

int writer_first_unlock(pthread_rwlock_t *lock) noexcept
{
    make_writer_first(lock);
    return listed_unlock(lock);
}

int mutex_read(pthread_rwlock_t *lock) noexcept
{
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    return listed(lock, got(real().wrlock)(lock));
}

int mutex_try_read(pthread_rwlock_t *lock) noexcept
{
    if (const int full = room_or_again()) {
        return full;
    }
    return listed(lock, got(real().trywrlock)(lock));
}

int mutex_timed_read(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    if (const int invalid = deadline_error(deadline)) {
        return invalid;
    }
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    return listed(lock, real_clock_write(lock, deadline));
}

} // namespace

const kind_ops control_ops{.init = control_init,
                           .destroy = control_destroy,
                           .read = control_read,
                           .try_read = control_try_read,
                           .timed_read = real_clock_read,
                           .write = control_write,
                           .try_write = control_try_write,
                           .timed_write = real_clock_write,
                           .unlock = control_unlock,
                           .lists_reads = false};

const kind_ops writer_first_ops{.init = writer_first_init,
                                .destroy = writer_first_destroy,
                                .read = writer_first_read,
                                .try_read = writer_first_try_read,
                                .timed_read = writer_first_timed_read,
                                .write = writer_first_write,
                                .try_write = writer_first_try_write,
                                .timed_write = writer_first_timed_write,
                                .unlock = writer_first_unlock,
                                .lists_reads = true};

// pthread_mutex_t, 40 bytes on x86-64, would cover glibc's __shared at 28:
// the program's own lock serves instead, every read taken as a write.
const kind_ops mutex_ops{.init = control_init,
                         .destroy = control_destroy,
                         .read = mutex_read,
                         .try_read = mutex_try_read,
                         .timed_read = mutex_timed_read,
                         .write = control_write,
                         .try_write = control_try_write,
                         .timed_write = real_clock_write,
                         .unlock = listed_unlock,
                         .lists_reads = true};
