// The cases the preload library must survive, each by name, run under
// every kind by LD_PRELOAD: `rwkind_cases <case>`, status 0 when every
// check held, 1 when one failed (each printed), 2 for a name that is none.
// Under the control the checks hold as glibc's own lock answers them, so
// each kind's results are checked against the control's.

#include "tests/preload/case_support.hpp"

#include "locks/marks.hpp"
#include "src/lib/report.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> failures{0};

struct round_state {
    pthread_rwlock_t *lock;
    marked_pair *pair;
    int count;
    std::atomic<int> torn{0};
    std::atomic<int> failed_calls{0};
};

// Every other ask a try first, the blocking ask only if the lock is busy,
// as many programs (and the profile) ask: tries beside blocking asks.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the try, then the ask, as named
int ask_now_and_then(pthread_rwlock_t *lock, int turn, int (*try_ask)(pthread_rwlock_t *),
                     int (*ask)(pthread_rwlock_t *))
{
    const int tried = turn % 2 == 0 ? try_ask(lock) : EBUSY;
    return tried == EBUSY ? ask(lock) : tried;
}

void *write_round(void *argument)
{
    auto *round = static_cast<round_state *>(argument);
    int mark = 0;
    for (int i = 0; i < round->count; ++i) {
        if (ask_now_and_then(round->lock, i, pthread_rwlock_trywrlock, pthread_rwlock_wrlock) != 0) {
            round->failed_calls.fetch_add(1);
            continue;
        }
        mark = next_mark(mark);
        round->pair->words[0].store(mark, std::memory_order_relaxed);
        // Now and then the writer leaves the processor inside its hold, so
        // that on one processor too a reader runs while the pair is half
        // written, and a lock that let it in would show it torn.
        if (i % 64 == 0) {
            sched_yield();
        }
        round->pair->words[1].store(mark, std::memory_order_relaxed);
        if (pthread_rwlock_unlock(round->lock) != 0) {
            round->failed_calls.fetch_add(1);
        }
    }
    return nullptr;
}

void *read_round(void *argument)
{
    auto *round = static_cast<round_state *>(argument);
    for (int i = 0; i < round->count; ++i) {
        if (ask_now_and_then(round->lock, i, pthread_rwlock_tryrdlock, pthread_rwlock_rdlock) != 0) {
            round->failed_calls.fetch_add(1);
            continue;
        }
        const int mark = mark_of_words(
            2, [round](std::size_t word) { return round->pair->words[word].load(std::memory_order_relaxed); });
        if (pthread_rwlock_unlock(round->lock) != 0) {
            round->failed_calls.fetch_add(1);
        }
        if (mark == torn_mark) {
            round->torn.fetch_add(1);
        }
    }
    return nullptr;
}

} // namespace

const char *case_kind()
{
    const char *kind = std::getenv("RWKIND"); // NOLINT(concurrency-mt-unsafe): no thread sets it
    return kind == nullptr || *kind == '\0' ? "control" : kind;
}

bool under(const char *kind)
{
    return std::strcmp(case_kind(), kind) == 0;
}

bool reads_share()
{
    return !under("mutex");
}

void expect_eq(const char *what, long got, long expected)
{
    if (got != expected) {
        static_cast<void>(std::fprintf(stderr, "rwkind_cases: under %s: %s: got %ld, expected %ld\n", case_kind(), what,
                                       got, expected));
        failures.fetch_add(1);
    }
}

void expect_true(const char *what, bool holds)
{
    if (!holds) {
        static_cast<void>(std::fprintf(stderr, "rwkind_cases: under %s: %s: does not hold\n", case_kind(), what));
        failures.fetch_add(1);
    }
}

int failed_checks()
{
    return failures.load();
}

pthread_t start_thread(void *(*routine)(void *), void *argument)
{
    pthread_t thread{};
    checkorexit("pthread_create", pthread_create(&thread, nullptr, routine, argument));
    return thread;
}

void join_thread(pthread_t thread)
{
    checkorexit("pthread_join", pthread_join(thread, nullptr));
}

std::int64_t now_on(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec from_now(clockid_t clock, std::int64_t ns)
{
    const std::int64_t at = now_on(clock) + ns;
    return timespec{.tv_sec = static_cast<time_t>(at / 1'000'000'000),
                    .tv_nsec = static_cast<long>(at % 1'000'000'000)};
}

bool run_named(std::span<const named_case> cases, const char *name)
{
    const auto found =
        std::ranges::find_if(cases, [name](const named_case &entry) { return std::strcmp(entry.name, name) == 0; });
    if (found == cases.end()) {
        return false;
    }
    found->run();
    return true;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the child, then its bound
int wait_child(pid_t child, int seconds)
{
    const std::int64_t give_up = now_on(CLOCK_MONOTONIC) + std::int64_t{seconds} * 1'000'000'000;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (now_on(CLOCK_MONOTONIC) > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        const timespec pause{.tv_sec = 0, .tv_nsec = 10'000'000};
        nanosleep(&pause, nullptr);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): writes then reads, as said
void whole_round(pthread_rwlock_t *lock, marked_pair *pair, int writes, int reads)
{
    round_state writer{.lock = lock, .pair = pair, .count = writes};
    round_state reader{.lock = lock, .pair = pair, .count = reads};
    // Two writers, so that a try of one meets the other's hold.
    std::array<pthread_t, 5> threads{};
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads.at(i) = start_thread(i < 2 ? write_round : read_round, i < 2 ? &writer : &reader);
    }
    for (pthread_t thread : threads) {
        join_thread(thread);
    }
    expect_eq("reads that saw the pair torn", reader.torn.load(), 0);
    expect_eq("lock calls that failed in a round", writer.failed_calls.load() + reader.failed_calls.load(), 0);
}

int main(int argc, char **argv)
{
    setreporting("rwkind_cases", nullptr);
    if (argc != 2) {
        static_cast<void>(std::fprintf(stderr, "usage: rwkind_cases CASE\n"));
        return 2;
    }
    const char *name = argv[1];
    if (!run_hold_case(name) && !run_process_case(name) && !run_timed_case(name)) {
        static_cast<void>(std::fprintf(stderr, "rwkind_cases: %s: no such case\n", name));
        return 2;
    }
    return failed_checks() == 0 ? 0 : 1;
}
