// Preloaded into a program by the tests. It passes every call through to the
// C library, and on demand:
//   APPLE_FAULT=<call>:<n>[,<call>:<n>...]  makes the n-th call of each <call>
//                           fail, without doing anything, with an error that
//                           the call can really return;
//   APPLE_REPAIR_STDOUT=<fd>  makes stdout line-buffered from the start, as on
//                           a terminal, so the sum line is written at once on
//                           its thread; after the last join, fd 1 becomes <fd>,
//                           so that only main's own write can succeed;
//   APPLE_COUNT_HOLDS=1     counts the read holds, write holds and releases
//                           taken on each lock, numbered in the order in which
//                           the locks were initialised, and prints the counts
//                           on stderr when the process ends normally;
//   APPLE_TEAR_READS=1      shows every read hold a pair that is not whole,
//                           1000 and 2000, and puts the real pair back at the
//                           release: a reader inside its hold sums to 3000.
// When the process ends normally with a thread that was started and never
// joined, it says so on stderr.

#include "apple.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only the main thread starts and joins threads, and nothing sets the environment.
const char *setting(const char *name)
{
    return std::getenv(name); // NOLINT(concurrency-mt-unsafe)
}

const char *faults = nullptr; // APPLE_FAULT, read once before main

// True when this call of `call` is one that APPLE_FAULT names.
bool failnow(const char *call, std::atomic<int> *calls)
{
    const int count = ++*calls;
    const std::size_t length = std::strlen(call);
    for (const char *fault = faults; fault != nullptr && *fault != '\0';) {
        const char *next = std::strchr(fault, ',');
        if (std::strncmp(fault, call, length) == 0 && fault[length] == ':' &&
            std::strtol(fault + length + 1, nullptr, 10) == count) {
            return true;
        }
        fault = next != nullptr ? next + 1 : nullptr;
    }
    return false;
}

template <class Function> Function *real(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

std::atomic<int> inits{0};
std::atomic<int> creates{0};
std::atomic<int> joins{0};
std::atomic<int> rdlocks{0};
std::atomic<int> wrlocks{0};
std::atomic<int> unlocks{0};
std::atomic<int> started{0};
std::atomic<int> joined{0};

// The locks seen at their initialisation, and what was done with each.
struct Holds {
    std::atomic<const pthread_rwlock_t *> lock{nullptr};
    std::atomic<long> rdlock{0};
    std::atomic<long> wrlock{0};
    std::atomic<long> unlock{0};
};
std::array<Holds, 8> locks;
std::atomic<std::size_t> lockcount{0};

Holds *holdsof(const pthread_rwlock_t *lock)
{
    const std::size_t count = lockcount.load();
    for (std::size_t i = 0; i < count; ++i) {
        if (locks[i].lock.load() == lock) {
            return &locks[i];
        }
    }
    return nullptr;
}

// The pair that a lock guards, found from the lock's place in the record.
number *pairof(pthread_rwlock_t *lock)
{
    return reinterpret_cast<number *>(reinterpret_cast<char *>(lock) - offsetof(number, rwLock));
}

// The real pair behind this thread's read hold, while APPLE_TEAR_READS hides it.
struct Torn {
    number *pair = nullptr;
    int x = 0;
    int y = 0;
};
thread_local Torn torn;
bool tearing = false; // set before main, read by every read hold

[[gnu::constructor]] void setup()
{
    faults = setting("APPLE_FAULT");
    tearing = setting("APPLE_TEAR_READS") != nullptr;
    if (setting("APPLE_REPAIR_STDOUT") != nullptr) {
        static_cast<void>(std::setvbuf(stdout, nullptr, _IOLBF, 0));
    }
}

void repairstdout()
{
    const char *fd = setting("APPLE_REPAIR_STDOUT");
    if (fd != nullptr && joined == started) {
        static_cast<void>(dup2(static_cast<int>(std::strtol(fd, nullptr, 10)), STDOUT_FILENO));
    }
}

// Runs when main returns or exit is called, not on _Exit or a signal.
[[gnu::destructor]] void report()
{
    if (joined != started) {
        static_cast<void>(
            std::fprintf(stderr, "pthreadfaults: %d threads started, %d joined\n", started.load(), joined.load()));
    }
    if (setting("APPLE_COUNT_HOLDS") != nullptr) {
        for (std::size_t i = 0; i < lockcount.load(); ++i) {
            static_cast<void>(std::fprintf(stderr, "pthreadfaults: lock %zu: %ld rdlock, %ld wrlock, %ld unlock\n",
                                           i + 1, locks[i].rdlock.load(), locks[i].wrlock.load(),
                                           locks[i].unlock.load()));
        }
    }
}

void record(std::atomic<long> Holds::*field, const pthread_rwlock_t *lock)
{
    Holds *holds = holdsof(lock);
    if (holds != nullptr) {
        ++(holds->*field);
    }
}

} // namespace

extern "C" {

int pthread_rwlock_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attr) noexcept
{
    if (failnow("pthread_rwlock_init", &inits)) {
        return ENOMEM;
    }
    const int error = real<int(pthread_rwlock_t *, const pthread_rwlockattr_t *)>("pthread_rwlock_init")(lock, attr);
    if (error == 0 && holdsof(lock) == nullptr && lockcount.load() < locks.size()) {
        locks[lockcount.load()].lock = lock;
        ++lockcount;
    }
    return error;
}

int pthread_rwlock_rdlock(pthread_rwlock_t *lock) noexcept
{
    if (failnow("pthread_rwlock_rdlock", &rdlocks)) {
        return EDEADLK;
    }
    const int error = real<int(pthread_rwlock_t *)>("pthread_rwlock_rdlock")(lock);
    record(&Holds::rdlock, lock);
    if (error == 0 && tearing) {
        // Under the read hold no writer runs, so the pair can be swapped out
        // and back without a race.
        number *pair = pairof(lock);
        torn = Torn{.pair = pair, .x = pair->x, .y = pair->y};
        pair->x = 1000;
        pair->y = 2000;
    }
    return error;
}

int pthread_rwlock_wrlock(pthread_rwlock_t *lock) noexcept
{
    if (failnow("pthread_rwlock_wrlock", &wrlocks)) {
        return EDEADLK;
    }
    const int error = real<int(pthread_rwlock_t *)>("pthread_rwlock_wrlock")(lock);
    record(&Holds::wrlock, lock);
    return error;
}

int pthread_rwlock_unlock(pthread_rwlock_t *lock) noexcept
{
    if (failnow("pthread_rwlock_unlock", &unlocks)) {
        return EPERM;
    }
    if (torn.pair != nullptr && torn.pair == pairof(lock)) {
        torn.pair->x = torn.x;
        torn.pair->y = torn.y;
        torn = Torn{};
    }
    record(&Holds::unlock, lock);
    return real<int(pthread_rwlock_t *)>("pthread_rwlock_unlock")(lock);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) noexcept
{
    if (failnow("pthread_create", &creates)) {
        return EAGAIN;
    }
    const int error = real<int(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create")(
        thread, attr, routine, arg);
    started += error == 0 ? 1 : 0;
    return error;
}

int pthread_timedjoin_np(pthread_t thread, void **result, const struct timespec *deadline)
{
    const int error =
        real<int(pthread_t, void **, const struct timespec *)>("pthread_timedjoin_np")(thread, result, deadline);
    joined += error == 0 ? 1 : 0;
    return error;
}

int pthread_join(pthread_t thread, void **result)
{
    if (failnow("pthread_join", &joins)) {
        return EINVAL;
    }
    const int error = real<int(pthread_t, void **)>("pthread_join")(thread, result);
    joined += error == 0 ? 1 : 0;
    repairstdout();
    return error;
}

} // extern "C"
