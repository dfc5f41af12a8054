// The standard library's shared mutexes, which libstdc++ builds on
// pthread_rwlock_t, made to fail through wrappers of the pthread calls (the
// link's --wrap): a failed hold is the project's one line and the abort, as
// for the pthread kinds; a failed release, which libstdc++ discards, is still
// caught, and never leaves a writer or a run waiting for good.

#include "locks/locks.hpp"
#include "tests/wrapped_rwlock.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// The error the next call of each returns, without doing anything; 0 for
// none.
std::atomic<int> fail_rdlock{0};
std::atomic<int> fail_wrlock{0};
std::atomic<int> fail_unlock{0};
std::atomic<int> fail_trywrlock{0};
std::atomic<int> fail_clockwrlock{0};

} // namespace

// The hooks for the wrapped lock calls: each fails once when told to.
int on_rdlock(pthread_rwlock_t *lock)
{
    const int error = fail_rdlock.exchange(0);
    return error != 0 ? error : real_rdlock(lock);
}

int on_wrlock(pthread_rwlock_t *lock)
{
    const int error = fail_wrlock.exchange(0);
    return error != 0 ? error : real_wrlock(lock);
}

int on_unlock(pthread_rwlock_t *lock)
{
    const int error = fail_unlock.exchange(0);
    return error != 0 ? error : real_unlock(lock);
}

int on_trywrlock(pthread_rwlock_t *lock)
{
    const int error = fail_trywrlock.exchange(0);
    return error != 0 ? error : real_trywrlock(lock);
}

int on_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline)
{
    const int error = fail_clockwrlock.exchange(0);
    return error != 0 ? error : real_clockwrlock(lock, clock, deadline);
}

namespace {

constexpr std::int64_t millisecond = 1'000'000;

// What each case does to a kind: one read, one exchange, or one bounded ask.
enum class step { read, exchange, ask };

struct fault_case {
    const char *name;
    std::atomic<int> *fail;
    int error;
    step what;
    const char *line; // the one line on stderr, after the program's name
};

template <class kind_type> void take(kind_type *kind, step what)
{
    if (what == step::exchange) {
        kind->exchange();
        return;
    }
    if (what == step::ask) {
        static_cast<void>(kind->ask_exchange(monotonic_ns() + 50 * millisecond));
        return;
    }
    typename kind_type::reader_handle handle;
    std::uint64_t retries = 0;
    static_cast<void>(kind->read(
        handle, [] {}, &retries));
}

template <class kind_type> void fail_once(const fault_case &fault)
{
    static kind_type kind;
    if (!kind.setup()) {
        std::_Exit(3);
    }
    fault.fail->store(fault.error);
    take(&kind, fault.what);
    // A release that failed leaves the hold taken, and only idle() can tell.
    std::_Exit(kind.idle() ? 0 : 4);
}

void PrintTo(const fault_case &fault, std::ostream *os)
{
    *os << fault.name;
}

class StdFaultDeathTest : public ::testing::TestWithParam<fault_case> {};

// Each fault ends the process by the abort, after exactly one line naming
// what failed; a read's failed release, which nothing in the read can see,
// is found by the check that the lock is idle.
TEST_P(StdFaultDeathTest, OneLineThenTheAbort)
{
    const fault_case &fault = GetParam();
    const std::string line = std::string("^[^:\n]*: ") + fault.line + "\n$";
    if (fault.line[0] == '\0') {
        EXPECT_EXIT(fail_once<shared_mutex_kind>(fault), ::testing::ExitedWithCode(4), "^$");
        EXPECT_EXIT(fail_once<shared_timed_kind>(fault), ::testing::ExitedWithCode(4), "^$");
        return;
    }
    std::string timed = line;
    timed.replace(timed.find("shared_mutex"), 12, "shared_timed_mutex");
    EXPECT_EXIT(fail_once<shared_mutex_kind>(fault), ::testing::KilledBySignal(SIGABRT), line);
    EXPECT_EXIT(fail_once<shared_timed_kind>(fault), ::testing::KilledBySignal(SIGABRT), timed);
}

INSTANTIATE_TEST_SUITE_P(
    StdKinds, StdFaultDeathTest,
    ::testing::Values(fault_case{"WriteHoldThrows", &fail_wrlock, EDEADLK, step::exchange,
                                 "std::shared_mutex::lock: Resource deadlock avoided"},
                      fault_case{"WriteHoldSaysItHeld", &fail_wrlock, EINVAL, step::exchange,
                                 "std::shared_mutex::lock returned without the hold: Device or resource busy"},
                      fault_case{"WriteReleaseLeavesItTaken", &fail_unlock, EPERM, step::exchange,
                                 "std::shared_mutex::unlock left the hold taken: Device or resource busy"},
                      fault_case{"ReadHoldThrows", &fail_rdlock, EDEADLK, step::read,
                                 "std::shared_mutex::lock_shared: Resource deadlock avoided"},
                      fault_case{"ReadReleaseLeavesItTaken", &fail_unlock, EPERM, step::read, ""}),
    [](const ::testing::TestParamInfo<fault_case> &param) { return std::string(param.param.name); });

// An ask that says it took the write hold, and did not, is caught as a lock
// that says so is: the polled kind's try and the timed kind's timed lock.
TEST(StdAskDeathTest, AskThatSaysItHeldIsCaught)
{
    EXPECT_EXIT(fail_once<shared_mutex_kind>({"", &fail_trywrlock, EINVAL, step::ask, ""}),
                ::testing::KilledBySignal(SIGABRT), "std::shared_mutex::lock returned without the hold");
    if (APPLE_TSAN != 0) {
        GTEST_SKIP() << "built for ThreadSanitizer, the timed kind's ask polls with try calls";
    }
    EXPECT_EXIT(fail_once<shared_timed_kind>({"", &fail_clockwrlock, EINVAL, step::ask, ""}),
                ::testing::KilledBySignal(SIGABRT), "std::shared_timed_mutex::lock returned without the hold");
}

// A writer's failed release ends the run within the grace, not never: the
// one line comes well before a reader could give up waiting.
TEST(StdFaultTest, FailedReleaseEndsTheRunSoon)
{
    const std::int64_t began = monotonic_ns();
    EXPECT_EXIT(fail_once<shared_mutex_kind>({"", &fail_unlock, EPERM, step::exchange, ""}),
                ::testing::KilledBySignal(SIGABRT), "left the hold taken");
    EXPECT_LT(monotonic_ns() - began, 10'000 * millisecond);
}

} // namespace
