#include "locks.hpp"

#include "report.hpp"
#include "swap.hpp"
#include "wrappedsum.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

namespace {

constexpr std::array allkinds
{
    lockkind::mutex, lockkind::readerfirst, lockkind::sharedmutex, lockkind::sharedtimed, lockkind::writerfirst,
#if APPLE_HAVE_TBB
        lockkind::fair,
#endif
        lockkind::seqlock, lockkind::oneword,
};
static_assert(allkinds.size() <= maxlockkinds);

timespec timespecat(std::int64_t ns)
{
    return timespec{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                    .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
}

std::uint64_t packed(int x, int y)
{
    return static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32U;
}

int lowhalf(std::uint64_t word)
{
    return static_cast<int>(static_cast<std::uint32_t>(word));
}

int highhalf(std::uint64_t word)
{
    return static_cast<int>(static_cast<std::uint32_t>(word >> 32U));
}

// Both the locking kinds' plain read and the sequence lock's attempt: the sum
// and then the work, so that a longer read holds its side for longer.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the pair, in its order
int sumandwork(int x, int y, std::int64_t workns)
{
    const int sum = wrappedsum(x, y);
    busyfor(workns);
    return sum;
}

int seqread(lockedpair *pair, std::int64_t workns, std::uint64_t *retries)
{
    for (;;) {
        const unsigned before = pair->sequence.load(std::memory_order_acquire);
        if ((before & 1U) != 0) {
            // The writer is between its stores: give it the processor, which
            // under a real-time policy on one core it would not get otherwise.
            ++*retries;
            sched_yield();
            continue;
        }
        // Acquire loads: a store of the writer's seen here brings its odd
        // sequence with it, so the second look below cannot miss that write.
        const int x = pair->sx.load(std::memory_order_acquire);
        const int y = pair->sy.load(std::memory_order_acquire);
        const int sum = sumandwork(x, y, workns);
        if (pair->sequence.load(std::memory_order_relaxed) == before) {
            return sum;
        }
        ++*retries;
    }
}

// The one writer: odd, both stores, even. The release stores keep each store
// after the odd sequence and before the even one, for any reader that sees it.
void seqswap(lockedpair *pair)
{
    const unsigned sequence = pair->sequence.load(std::memory_order_relaxed);
    pair->sequence.store(sequence + 1, std::memory_order_relaxed);
    const int x = pair->sx.load(std::memory_order_relaxed);
    const int y = pair->sy.load(std::memory_order_relaxed);
    pair->sx.store(y, std::memory_order_release);
    pair->sy.store(x, std::memory_order_release);
    pair->sequence.store(sequence + 2, std::memory_order_release);
}

void wordswap(lockedpair *pair)
{
    const std::uint64_t word = pair->word.load(std::memory_order_relaxed);
    pair->word.store(packed(highhalf(word), lowhalf(word)), std::memory_order_release);
}

// For the kinds with no timed write lock: try until the deadline, yielding
// between tries so that the holders run.
template <class Lockable> bool trywriteuntil(Lockable *lock, std::int64_t deadline)
{
    for (;;) {
        if (lock->try_lock()) {
            return true;
        }
        if (monotonicns() >= deadline) {
            return false;
        }
        sched_yield();
    }
}

// A timed pthread call: true if it took the lock, false if it timed out.
bool timedlock(const char *call, int error)
{
    if (error == ETIMEDOUT) {
        return false;
    }
    lockordie(call, error);
    return true;
}

// A pthread try call as try_lock, for trywriteuntil.
template <class Lock, int (*trylock)(Lock *)> class trypthread {
public:
    trypthread(Lock *lock, const char *call) : lock_(lock), call_(call) {}
    [[nodiscard]] bool try_lock() const
    {
        const int error = trylock(lock_);
        if (error == EBUSY) {
            return false;
        }
        lockordie(call_, error);
        return true;
    }

private:
    Lock *lock_;
    const char *call_;
};

// ThreadSanitizer (of g++ 12) knows neither pthread_mutex_clocklock nor
// pthread_rwlock_clockwrlock, which libstdc++'s timed lock calls too: it
// would take their holds for none, and call the guarded exchange a race.
// Built for it, every bounded ask tries again and again until its deadline
// instead, on the same monotonic clock.
constexpr bool threadsanitizer = APPLE_TSAN != 0;

bool mutexuntil(pthread_mutex_t *mutex, std::int64_t deadline, const timespec &at)
{
    if constexpr (threadsanitizer) {
        trypthread<pthread_mutex_t, pthread_mutex_trylock> lock(mutex, "pthread_mutex_trylock");
        return trywriteuntil(&lock, deadline);
    }
    return timedlock("pthread_mutex_clocklock", pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &at));
}

bool rwlockuntil(pthread_rwlock_t *rwlock, std::int64_t deadline, const timespec &at)
{
    if constexpr (threadsanitizer) {
        trypthread<pthread_rwlock_t, pthread_rwlock_trywrlock> lock(rwlock, "pthread_rwlock_trywrlock");
        return trywriteuntil(&lock, deadline);
    }
    return timedlock("pthread_rwlock_clockwrlock", pthread_rwlock_clockwrlock(rwlock, CLOCK_MONOTONIC, &at));
}

} // namespace

std::span<const lockkind> lockkinds()
{
    return allkinds;
}

const char *kindname(lockkind kind)
{
    switch (kind) {
    case lockkind::mutex:
        return "mutex";
    case lockkind::readerfirst:
        return "reader-first";
    case lockkind::sharedmutex:
        return "shared_mutex";
    case lockkind::sharedtimed:
        return "shared_timed_mutex";
    case lockkind::writerfirst:
        return "writer-first";
    case lockkind::fair:
        return "fair";
    case lockkind::seqlock:
        return "seqlock";
    case lockkind::oneword:
        return "one word";
    }
    return "?";
}

bool initpair(lockedpair *pair, lockkind kind)
{
    pair->kind = kind;
    pair->x = 12;
    pair->y = 90;
    pair->sequence.store(0, std::memory_order_relaxed);
    pair->sx.store(12, std::memory_order_relaxed);
    pair->sy.store(90, std::memory_order_relaxed);
    pair->word.store(packed(12, 90), std::memory_order_relaxed);
    switch (kind) {
    case lockkind::mutex:
        return checkcall("pthread_mutex_init", pthread_mutex_init(&pair->mutex, nullptr));
    case lockkind::readerfirst:
        // Without attributes: the lock exactly as apple makes it.
        return checkcall("pthread_rwlock_init", pthread_rwlock_init(&pair->rwlock, nullptr));
    case lockkind::writerfirst: {
        pthread_rwlockattr_t attributes;
        if (!checkcall("pthread_rwlockattr_init", pthread_rwlockattr_init(&attributes))) {
            return false;
        }
        const bool made =
            checkcall("pthread_rwlockattr_setkind_np",
                      pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP)) &&
            checkcall("pthread_rwlock_init", pthread_rwlock_init(&pair->rwlock, &attributes));
        static_cast<void>(pthread_rwlockattr_destroy(&attributes));
        return made;
    }
    default:
        // The C++ and oneTBB locks are made with the record.
        return true;
    }
}

bool destroypair(lockedpair *pair)
{
    switch (pair->kind) {
    case lockkind::mutex:
        return checkcall("pthread_mutex_destroy", pthread_mutex_destroy(&pair->mutex));
    case lockkind::readerfirst:
    case lockkind::writerfirst:
        return checkcall("pthread_rwlock_destroy", pthread_rwlock_destroy(&pair->rwlock));
    default:
        return true;
    }
}

int readpair(lockedpair *pair, std::int64_t workns, std::uint64_t *retries)
{
    // Each locking kind takes its read side, reads both integers and works
    // within it, and does nothing else there.
    int sum = 0;
    switch (pair->kind) {
    case lockkind::mutex:
        lockordie("pthread_mutex_lock", pthread_mutex_lock(&pair->mutex));
        sum = sumandwork(pair->x, pair->y, workns);
        lockordie("pthread_mutex_unlock", pthread_mutex_unlock(&pair->mutex));
        break;
    case lockkind::readerfirst:
    case lockkind::writerfirst:
        lockordie("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&pair->rwlock));
        sum = sumandwork(pair->x, pair->y, workns);
        lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(&pair->rwlock));
        break;
    case lockkind::sharedmutex: {
        const std::shared_lock hold(pair->shared);
        sum = sumandwork(pair->x, pair->y, workns);
        break;
    }
    case lockkind::sharedtimed: {
        const std::shared_lock hold(pair->sharedtimed);
        sum = sumandwork(pair->x, pair->y, workns);
        break;
    }
    case lockkind::fair:
#if APPLE_HAVE_TBB
    {
        // The queue node lives in the scoped lock, on this thread's stack.
        const tbb::queuing_rw_mutex::scoped_lock hold(pair->fair, false);
        sum = sumandwork(pair->x, pair->y, workns);
    }
#endif
    break;
    case lockkind::seqlock:
        sum = seqread(pair, workns, retries);
        break;
    case lockkind::oneword: {
        const std::uint64_t word = pair->word.load(std::memory_order_acquire);
        sum = sumandwork(lowhalf(word), highhalf(word), workns);
        break;
    }
    }
    return sum;
}

void swappair(lockedpair *pair)
{
    // The write side covers the exchange and nothing else: between swap's two
    // stores the pair is half exchanged.
    switch (pair->kind) {
    case lockkind::mutex:
        lockordie("pthread_mutex_lock", pthread_mutex_lock(&pair->mutex));
        swap(&pair->x, &pair->y);
        lockordie("pthread_mutex_unlock", pthread_mutex_unlock(&pair->mutex));
        break;
    case lockkind::readerfirst:
    case lockkind::writerfirst:
        lockordie("pthread_rwlock_wrlock", pthread_rwlock_wrlock(&pair->rwlock));
        swap(&pair->x, &pair->y);
        lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(&pair->rwlock));
        break;
    case lockkind::sharedmutex: {
        const std::unique_lock hold(pair->shared);
        swap(&pair->x, &pair->y);
        break;
    }
    case lockkind::sharedtimed: {
        const std::unique_lock hold(pair->sharedtimed);
        swap(&pair->x, &pair->y);
        break;
    }
    case lockkind::fair:
#if APPLE_HAVE_TBB
    {
        const tbb::queuing_rw_mutex::scoped_lock hold(pair->fair, true);
        swap(&pair->x, &pair->y);
    }
#endif
    break;
    case lockkind::seqlock:
        seqswap(pair);
        break;
    case lockkind::oneword:
        wordswap(pair);
        break;
    }
}

bool askswap(lockedpair *pair, std::int64_t deadline)
{
    const timespec at = timespecat(deadline);
    switch (pair->kind) {
    case lockkind::mutex:
        if (!mutexuntil(&pair->mutex, deadline, at)) {
            return false;
        }
        swap(&pair->x, &pair->y);
        lockordie("pthread_mutex_unlock", pthread_mutex_unlock(&pair->mutex));
        return true;
    case lockkind::readerfirst:
    case lockkind::writerfirst:
        if (!rwlockuntil(&pair->rwlock, deadline, at)) {
            return false;
        }
        swap(&pair->x, &pair->y);
        lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(&pair->rwlock));
        return true;
    case lockkind::sharedmutex:
        if (!trywriteuntil(&pair->shared, deadline)) {
            return false;
        }
        swap(&pair->x, &pair->y);
        pair->shared.unlock();
        return true;
    case lockkind::sharedtimed: {
        // steady_clock is CLOCK_MONOTONIC, and libstdc++ waits on it with
        // pthread_rwlock_clockwrlock: a step of the wall clock changes nothing.
        const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
        const bool granted =
            threadsanitizer ? trywriteuntil(&pair->sharedtimed, deadline) : pair->sharedtimed.try_lock_until(until);
        if (!granted) {
            return false;
        }
        swap(&pair->x, &pair->y);
        pair->sharedtimed.unlock();
        return true;
    }
    case lockkind::fair:
    case lockkind::seqlock:
    case lockkind::oneword:
        // The queue bounds the fair lock's wait: readers that come after the
        // writer wait behind it. The other two never wait.
        swappair(pair);
        return true;
    }
    return false;
}

waitsummary summarisewaits(std::span<std::int64_t> waitsns)
{
    waitsummary summary;
    summary.medianus = medianof(waitsns) / 1000.0;
    summary.longestus = waitsns.empty() ? 0 : static_cast<double>(waitsns.back()) / 1000.0;
    return summary;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the pair, in its order
void pairnow(const lockedpair *pair, int *x, int *y)
{
    switch (pair->kind) {
    case lockkind::seqlock:
        *x = pair->sx.load(std::memory_order_relaxed);
        *y = pair->sy.load(std::memory_order_relaxed);
        break;
    case lockkind::oneword: {
        const std::uint64_t word = pair->word.load(std::memory_order_relaxed);
        *x = lowhalf(word);
        *y = highhalf(word);
        break;
    }
    default:
        *x = pair->x;
        *y = pair->y;
        break;
    }
}

std::int64_t monotonicns()
{
    timespec time{};
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &time));
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void busyfor(std::int64_t ns)
{
    if (ns <= 0) {
        return;
    }
    const std::int64_t until = monotonicns() + ns;
    while (monotonicns() < until) {
    }
}

void sleepuntil(std::int64_t when)
{
    const timespec wake = timespecat(when);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}
