#pragma once

// What the cases of the preload library share: their checks, which print
// both values of a failed one, their threads and children, each bounded,
// and a round of whole reads beside a writer.

#include <pthread.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <span>

// The kind the case runs under, as RWKIND names it ("control" when unset).
const char *case_kind();
bool under(const char *kind);
// Under the mutex kind every hold is exclusive: a read keeps other reads out.
bool reads_share();

// A failed check prints what it checked, with what came and what was
// expected, and the case ends with status 1.
void expect_eq(const char *what, long got, long expected);
void expect_true(const char *what, bool holds);
int failed_checks();

// A thread, started and joined with every result checked.
pthread_t start_thread(void *(*routine)(void *), void *argument);
void join_thread(pthread_t thread);

// ns on clock, and the time ns from now on it, as the timed asks take it.
std::int64_t now_on(clockid_t clock);
timespec from_now(clockid_t clock, std::int64_t ns);

// Waits for a child, bounded: its exit status, or -1 when it had to be
// killed for taking longer than seconds, or -2 when it ended by a signal.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the child, then its bound
int wait_child(pid_t child, int seconds);

// The pair a lock guards: each write sets both words to its mark.
struct marked_pair {
    std::array<std::atomic<int>, 2> words{};
};

// Three readers, each of reads read holds, beside two writers of writes
// write holds each, on lock: every read checked whole with the mark.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): writes then reads, as said
void whole_round(pthread_rwlock_t *lock, marked_pair *pair, int writes, int reads);

// A case by its name.
struct named_case {
    const char *name;
    void (*run)();
};

// Runs the case of cases that name names: false when none does.
bool run_named(std::span<const named_case> cases, const char *name);

// Each case: true when it ran (its checks then counted), false for a name
// that is no case.
bool run_hold_case(const char *name);
bool run_process_case(const char *name);
bool run_timed_case(const char *name);
