// Between the exported calls and the kinds: each ask goes to the kind
// RWKIND names, or to the control when the lock is process-shared, and
// tells the profile of each hold when it is on.

#include "companions/preload/wrappers.hpp"

#include "companions/preload/call_check.hpp"
#include "companions/preload/held_reads.hpp"
#include "companions/preload/kind_choice.hpp"
#include "companions/preload/lock_layout.hpp"
#include "companions/preload/profile.hpp"
#include "companions/preload/real_calls.hpp"

#include <cerrno>

namespace {

const kind_ops &ops_of(served_kind kind) noexcept
{
    switch (kind) {
    case served_kind::control:
        return control_ops;
    case served_kind::writer_first:
        return writer_first_ops;
    case served_kind::mutex:
        return mutex_ops;
    case served_kind::phase_fair:
        return phase_fair_ops;
    case served_kind::biased:
        return biased_ops;
    }
    return control_ops;
}

// The profile takes a blocking ask's wait from a try made first, unless
// the ask is a read the thread holds already, which its kind refuses.
bool try_first(const kind_ops &ops, pthread_rwlock_t *lock, hold_side side) noexcept
{
    return side == hold_side::write || !ops.lists_reads || !holds_read(lock);
}

// The kind and the profile as the settled word has them.
served_kind kind_of(unsigned word) noexcept
{
    return static_cast<served_kind>(word >> dispatch_kind_shift);
}

bool profiling(unsigned word) noexcept
{
    return (word & dispatch_profile) != 0;
}

// The table of the kind RWKIND names, stored before the settled word is
// published, and so seen by every thread that has seen the word.
constinit std::atomic<const kind_ops *> settled_ops{nullptr};

// ops_for, inline in the wrappers' own asks: a load, not a switch.
[[gnu::always_inline]] inline const kind_ops &lock_ops(pthread_rwlock_t *lock) noexcept
{
    static_cast<void>(dispatch());
    if (process_shared(lock)) {
        return control_ops;
    }
    return *settled_ops.load(std::memory_order_relaxed);
}

} // namespace

constinit std::atomic<unsigned> dispatch_word{0};

unsigned settle_dispatch() noexcept
{
    static_cast<void>(real());
    const unsigned kind = static_cast<unsigned>(chosen_kind()) << dispatch_kind_shift;
    const unsigned word = dispatch_settled | kind | (profile_on() ? dispatch_profile : 0U);
    settled_ops.store(&ops_of(chosen_kind()), std::memory_order_relaxed);
    // Threads that race here store the same word.
    dispatch_word.store(word, std::memory_order_release);
    return word;
}

const kind_ops &ops_for(pthread_rwlock_t *lock) noexcept
{
    return lock_ops(lock);
}

const kind_ops &ops_for_init(const pthread_rwlockattr_t *attributes) noexcept
{
    int shared = PTHREAD_PROCESS_PRIVATE;
    if (attributes != nullptr) {
        checked_call("pthread_rwlockattr_getpshared", pthread_rwlockattr_getpshared(attributes, &shared));
    }
    return shared == PTHREAD_PROCESS_PRIVATE ? ops_of(kind_of(dispatch())) : control_ops;
}

namespace {

using try_call = int (*)(pthread_rwlock_t *);

// The try a profiled ask makes first, or none.
try_call first_try(const kind_ops &ops, pthread_rwlock_t *lock, hold_side side) noexcept
{
    if (!try_first(ops, lock, side)) {
        return nullptr;
    }
    return side == hold_side::read ? ops.try_read : ops.try_write;
}

// The control under the profile: the settled word says so, and glibc's own
// calls are made directly rather than through the control's table.
constexpr unsigned profiled_control = dispatch_settled | dispatch_profile;

// A try through the lock's kind.
int kind_try(pthread_rwlock_t *lock, hold_side side) noexcept
{
    const bool read = side == hold_side::read;
    if (dispatch() == profiled_control) {
        return got(read ? found_calls.tryrdlock : found_calls.trywrlock)(lock);
    }
    const kind_ops &ops = lock_ops(lock);
    return (read ? ops.try_read : ops.try_write)(lock);
}

} // namespace

// An ask under the profile: a try first, and, if the lock is busy, the ask
// itself, its wait timed from then.
template <class ask_type>
int profiled_ask(pthread_rwlock_t *lock, hold_side side, try_call try_it, ask_type ask) noexcept
{
    std::int64_t since = -1;
    int result = try_it != nullptr ? try_it(lock) : EBUSY;
    if (result == EBUSY) {
        since = profile_now_ns();
        result = ask();
    }
    if (result == 0) {
        profile_taken(lock, side, since);
    } else if (result == ETIMEDOUT) {
        profile_failed(lock, side);
    }
    return result;
}

int blocking_ask(pthread_rwlock_t *lock, hold_side side) noexcept
{
    const bool read = side == hold_side::read;
    if (dispatch() == profiled_control) [[likely]] {
        return profiled_ask(lock, side, got(read ? found_calls.tryrdlock : found_calls.trywrlock),
                            [lock, read] { return got(read ? found_calls.rdlock : found_calls.wrlock)(lock); });
    }
    const kind_ops &ops = lock_ops(lock);
    const auto ask = read ? ops.read : ops.write;
    if (!profiling(dispatch())) {
        return ask(lock);
    }
    return profiled_ask(lock, side, first_try(ops, lock, side), [ask, lock] { return ask(lock); });
}

int try_ask(pthread_rwlock_t *lock, hold_side side) noexcept
{
    const int result = kind_try(lock, side);
    if (profiling(dispatch())) {
        if (result == 0) {
            profile_taken(lock, side, -1);
        } else if (result == EBUSY) {
            profile_failed(lock, side);
        }
    }
    return result;
}

int timed_ask(pthread_rwlock_t *lock, hold_side side, const ask_deadline &deadline) noexcept
{
    const kind_ops &ops = lock_ops(lock);
    const auto ask = side == hold_side::read ? ops.timed_read : ops.timed_write;
    if (!profiling(dispatch())) {
        return ask(lock, deadline);
    }
    // glibc refuses a bad deadline before it looks at the lock; so does the
    // try that comes first here.
    if (const int invalid = deadline_error(deadline)) {
        return invalid;
    }
    return profiled_ask(lock, side, first_try(ops, lock, side), [ask, lock, &deadline] { return ask(lock, deadline); });
}

int release(pthread_rwlock_t *lock) noexcept
{
    const unsigned word = dispatch();
    // The control's release is told to the profile once the lock is let
    // go: the profile's work inside the hold made the holds longer, and a
    // real program on eight threads lost a twentieth more of its rate to
    // it. A hold's length then takes the unlock in.
    if (word == profiled_control) [[likely]] {
        const int result = got(found_calls.unlock)(lock);
        profile_releasing(lock);
        return result;
    }
    if (profiling(word)) {
        profile_releasing(lock);
    }
    return lock_ops(lock).unlock(lock);
}
