// The biased kind over the program's own lock: while a lock's bias is set,
// a reader publishes itself in the table of visible readers and checks the
// bias again, reading without touching the lock; a writer takes the lock's
// write side, then revokes the bias and waits out the visible readers of
// the lock. A thread's read holds say, at unlock, whether a read was fast
// (its slot is retracted) or slow (the lock's read side is released); a
// lock not among them is a write's.

#include "companions/preload/held_reads.hpp"
#include "companions/preload/kinds.hpp"
#include "companions/preload/real_calls.hpp"
#include "companions/preload/side_table.hpp"

#include <cerrno>
#include <cstdint>

namespace {

static_assert(no_slot == no_read_slot, "a slow read is listed as one with no slot");

// Static storage, constant-initialised: ready for a call that comes before
// any constructor has run.
constinit visible_readers<std_policy> readers{};
constinit side_table<4096> biases{};

// The thread's key in the table of visible readers: the address of a
// variable of its own.
[[gnu::tls_model("initial-exec")]] thread_local char own_key = 0;

std::uintptr_t thread_key() noexcept
{
    return reinterpret_cast<std::uintptr_t>(&own_key);
}

// The entry of the lock the thread last read: a key, once claimed, keeps
// its entry, so the pair stays true, and a thread that reads one lock over
// and over finds its entry without a probe.
struct last_bias {
    const void *lock = nullptr;
    lock_bias *bias = nullptr;
};
[[gnu::tls_model("initial-exec")]] thread_local last_bias last_read{};

lock_bias *bias_of(pthread_rwlock_t *lock) noexcept
{
    if (last_read.lock == lock) [[likely]] {
        return last_read.bias;
    }
    lock_bias *bias = biases.find_or_add(lock);
    if (bias != nullptr) {
        last_read = last_bias{.lock = lock, .bias = bias};
    }
    return bias;
}

// A fast read if the bias lets one in: its slot, listed. else no_slot.
std::size_t fast_read(lock_bias *bias, pthread_rwlock_t *lock) noexcept
{
    if (bias == nullptr) {
        return no_slot;
    }
    const std::size_t slot = try_biased_read(*bias, readers, lock, thread_key());
    if (slot != no_slot) {
        add_read(lock, slot);
    }
    return slot;
}

// A slow read's result: when it came, it may set the bias again, and it is
// listed as the lock's own read.
int slow_read(lock_bias *bias, pthread_rwlock_t *lock, int result) noexcept
{
    if (result != 0) {
        return result;
    }
    if (bias != nullptr && !bias->biased.load(std::memory_order_relaxed)) {
        after_slow_read(*bias, monotonic_now_ns());
    }
    add_read(lock, no_read_slot);
    return 0;
}

// Holding the write side: the bias revoked and the readers waited out by
// deadline_ns (-1 for none, 0 for no wait); else the write side let go.
bool revoked(pthread_rwlock_t *lock, std::int64_t deadline_ns) noexcept
{
    lock_bias *bias = biases.find(lock);
    if (bias == nullptr || revoke_bias(*bias, readers, lock, deadline_ns, monotonic_now_ns)) {
        return true;
    }
    got(real().unlock)(lock);
    return false;
}

int biased_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attributes) noexcept
{
    biases.reset(lock);
    return got(real().init)(lock, attributes);
}

int biased_destroy(pthread_rwlock_t *lock) noexcept
{
    biases.reset(lock);
    return got(real().destroy)(lock);
}

int biased_read(pthread_rwlock_t *lock) noexcept
{
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    lock_bias *bias = bias_of(lock);
    if (fast_read(bias, lock) != no_slot) {
        return 0;
    }
    return slow_read(bias, lock, got(real().rdlock)(lock));
}

int biased_try_read(pthread_rwlock_t *lock) noexcept
{
    if (!read_room()) {
        return EAGAIN;
    }
    lock_bias *bias = bias_of(lock);
    if (fast_read(bias, lock) != no_slot) {
        return 0;
    }
    return slow_read(bias, lock, got(real().tryrdlock)(lock));
}

int biased_timed_read(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    if (const int invalid = deadline_error(deadline)) {
        return invalid;
    }
    if (const int refused = refuse_read(lock)) {
        return refused;
    }
    lock_bias *bias = bias_of(lock);
    if (fast_read(bias, lock) != no_slot) {
        return 0;
    }
    return slow_read(bias, lock, real_clock_read(lock, deadline));
}

int biased_write(pthread_rwlock_t *lock) noexcept
{
    const int result = got(real().wrlock)(lock);
    if (result == 0) {
        revoked(lock, -1);
    }
    return result;
}

int biased_try_write(pthread_rwlock_t *lock) noexcept
{
    const int result = got(real().trywrlock)(lock);
    if (result != 0) {
        return result;
    }
    return revoked(lock, 0) ? 0 : EBUSY;
}

int biased_timed_write(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    const int result = real_clock_write(lock, deadline);
    if (result != 0) {
        return result;
    }
    return revoked(lock, monotonic_deadline_ns(deadline)) ? 0 : ETIMEDOUT;
}

int biased_unlock(pthread_rwlock_t *lock) noexcept
{
    std::size_t slot = no_slot;
    if (take_read(lock, &slot) && slot != no_slot) {
        readers.retract(slot);
        return 0;
    }
    return got(real().unlock)(lock);
}

} // namespace

const kind_ops biased_ops{.init = biased_init,
                          .destroy = biased_destroy,
                          .read = biased_read,
                          .try_read = biased_try_read,
                          .timed_read = biased_timed_read,
                          .write = biased_write,
                          .try_write = biased_try_write,
                          .timed_write = biased_timed_write,
                          .unlock = biased_unlock,
                          .lists_reads = true};
