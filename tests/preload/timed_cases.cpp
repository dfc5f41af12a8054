// Every try and timed ask, with its errors as glibc gives them: on a lock
// another thread writes, one it reads, a free one, and one the asker
// writes itself; with deadlines that cannot come in time, deadlines past,
// and deadlines glibc refuses.

#include "tests/preload/case_support.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int64_t wait_ns = 100'000'000;
// Late enough to be a hang, not a slow machine.
constexpr std::int64_t most_late_ns = 5'000'000'000;

struct timed_call {
    const char *name;
    bool read;
    clockid_t clock;
    int (*ask)(pthread_rwlock_t *, clockid_t, const timespec *);
};

const std::array<timed_call, 6> timed_calls{{
    {"timedrdlock", true, CLOCK_REALTIME,
     [](pthread_rwlock_t *lock, clockid_t /*clock*/, const timespec *at) {
         return pthread_rwlock_timedrdlock(lock, at);
     }},
    {"clockrdlock on CLOCK_MONOTONIC", true, CLOCK_MONOTONIC, pthread_rwlock_clockrdlock},
    {"clockrdlock on CLOCK_REALTIME", true, CLOCK_REALTIME, pthread_rwlock_clockrdlock},
    {"timedwrlock", false, CLOCK_REALTIME,
     [](pthread_rwlock_t *lock, clockid_t /*clock*/, const timespec *at) {
         return pthread_rwlock_timedwrlock(lock, at);
     }},
    {"clockwrlock on CLOCK_MONOTONIC", false, CLOCK_MONOTONIC, pthread_rwlock_clockwrlock},
    {"clockwrlock on CLOCK_REALTIME", false, CLOCK_REALTIME, pthread_rwlock_clockwrlock},
}};

struct holder {
    pthread_rwlock_t *lock;
    bool write;
    std::atomic<int> stage{0}; // 1: holding; 2: asked to let go
};

void nap()
{
    const timespec pause{.tv_sec = 0, .tv_nsec = 1'000'000};
    nanosleep(&pause, nullptr);
}

void *hold_until_asked(void *argument)
{
    auto *hold = static_cast<holder *>(argument);
    const int taken = hold->write ? pthread_rwlock_wrlock(hold->lock) : pthread_rwlock_rdlock(hold->lock);
    expect_eq("the holder's ask", taken, 0);
    hold->stage.store(1);
    while (hold->stage.load() != 2) {
        nap();
    }
    pthread_rwlock_unlock(hold->lock);
    return nullptr;
}

// An ask that cannot come: ETIMEDOUT, no earlier than its deadline and not
// long after it; or, expected is 0, the hold, let go at once.
void ask_in_time(pthread_rwlock_t *lock, const timed_call &call, int expected)
{
    std::array<char, 128> what{};
    static_cast<void>(
        std::snprintf(what.data(), what.size(), "%s, %s", call.name, expected == 0 ? "granted" : "in time"));
    const timespec at = from_now(call.clock, wait_ns);
    const int result = call.ask(lock, call.clock, &at);
    const std::int64_t late = now_on(call.clock) - (static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec);
    expect_eq(what.data(), result, expected);
    if (result == 0) {
        pthread_rwlock_unlock(lock);
    } else if (result == ETIMEDOUT) {
        expect_true("a timed-out ask returns no earlier than its deadline", late >= 0);
        expect_true("a timed-out ask returns soon after its deadline", late < most_late_ns);
    }
}

// Deadlines glibc refuses, whatever the lock: nanoseconds outside a second,
// and a clock it does not wait on; and deadlines past, which it refuses only
// when the hold cannot come at once (expected_past, 0 or ETIMEDOUT).
void odd_deadlines(pthread_rwlock_t *lock, const timed_call &call, int expected_past)
{
    std::array<char, 128> what{};
    const timespec now = from_now(call.clock, 0);
    for (long nanoseconds : {-1L, 1'000'000'000L}) {
        const timespec bad{.tv_sec = now.tv_sec, .tv_nsec = nanoseconds};
        static_cast<void>(std::snprintf(what.data(), what.size(), "%s with tv_nsec %ld", call.name, nanoseconds));
        expect_eq(what.data(), call.ask(lock, call.clock, &bad), EINVAL);
    }
    if (std::strncmp(call.name, "clock", 5) == 0) {
        static_cast<void>(std::snprintf(what.data(), what.size(), "%s on CLOCK_PROCESS_CPUTIME_ID", call.name));
        const timespec later = from_now(CLOCK_PROCESS_CPUTIME_ID, wait_ns);
        expect_eq(what.data(), call.ask(lock, CLOCK_PROCESS_CPUTIME_ID, &later), EINVAL);
    }
    for (time_t seconds : {time_t{0}, time_t{-1}}) {
        const timespec past{.tv_sec = seconds, .tv_nsec = 0};
        static_cast<void>(
            std::snprintf(what.data(), what.size(), "%s with tv_sec %ld", call.name, static_cast<long>(seconds)));
        const int result = call.ask(lock, call.clock, &past);
        expect_eq(what.data(), result, expected_past);
        if (result == 0) {
            pthread_rwlock_unlock(lock);
        }
    }
}

// Another thread holds lock, for writing or reading, while every ask is made.
void asks_beside(bool write)
{
    pthread_rwlock_t lock;
    expect_eq("pthread_rwlock_init", pthread_rwlock_init(&lock, nullptr), 0);
    holder hold{.lock = &lock, .write = write};
    const pthread_t thread = start_thread(hold_until_asked, &hold);
    while (hold.stage.load() != 1) {
        nap();
    }
    const bool reads_in = !write && reads_share();
    const int read_try = pthread_rwlock_tryrdlock(&lock);
    expect_eq(write ? "tryrdlock beside a writer" : "tryrdlock beside a reader", read_try, reads_in ? 0 : EBUSY);
    if (read_try == 0) {
        pthread_rwlock_unlock(&lock);
    }
    expect_eq(write ? "trywrlock beside a writer" : "trywrlock beside a reader", pthread_rwlock_trywrlock(&lock),
              EBUSY);
    for (const timed_call &call : timed_calls) {
        const bool granted = call.read && reads_in;
        ask_in_time(&lock, call, granted ? 0 : ETIMEDOUT);
        odd_deadlines(&lock, call, granted ? 0 : ETIMEDOUT);
    }
    hold.stage.store(2);
    join_thread(thread);
    expect_eq("pthread_rwlock_destroy", pthread_rwlock_destroy(&lock), 0);
}

// A free lock takes every ask, past deadlines too; one the asker writes
// refuses each as glibc does.
void asks_alone()
{
    pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
    for (const timed_call &call : timed_calls) {
        ask_in_time(&lock, call, 0);
        odd_deadlines(&lock, call, 0);
    }
    expect_eq("wrlock", pthread_rwlock_wrlock(&lock), 0);
    expect_eq("wrlock by the writer", pthread_rwlock_wrlock(&lock), EDEADLK);
    expect_eq("rdlock by the writer", pthread_rwlock_rdlock(&lock), EDEADLK);
    expect_eq("trywrlock by the writer", pthread_rwlock_trywrlock(&lock), EBUSY);
    expect_eq("tryrdlock by the writer", pthread_rwlock_tryrdlock(&lock), EBUSY);
    for (const timed_call &call : timed_calls) {
        std::array<char, 128> what{};
        static_cast<void>(std::snprintf(what.data(), what.size(), "%s by the writer", call.name));
        const timespec at = from_now(call.clock, wait_ns);
        expect_eq(what.data(), call.ask(&lock, call.clock, &at), EDEADLK);
        const timespec bad{.tv_sec = at.tv_sec, .tv_nsec = -1};
        static_cast<void>(std::snprintf(what.data(), what.size(), "%s by the writer, tv_nsec -1", call.name));
        expect_eq(what.data(), call.ask(&lock, call.clock, &bad), EINVAL);
    }
    expect_eq("unlock", pthread_rwlock_unlock(&lock), 0);
}

void timed_and_try()
{
    asks_beside(true);
    asks_beside(false);
    asks_alone();
}

} // namespace

bool run_timed_case(const char *name)
{
    if (std::strcmp(name, "timed_and_try") != 0) {
        return false;
    }
    timed_and_try();
    return true;
}
