#pragma once

// The ways to guard apple's pair of integers, side by side: a mutex, the
// reader-writer lock as apple makes it and its variants, a FIFO-fair one, a
// sequence lock and the pair packed into one atomic word. The crossover
// benchmark and writerwait measure the same code through these functions.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>

#if APPLE_HAVE_TBB
#include <oneapi/tbb/queuing_rw_mutex.h>
#endif

enum class lockkind {
    mutex,       // pthread_mutex_t: one holder at a time, reader or writer
    readerfirst, // pthread_rwlock_t with default attributes, as apple makes it
    sharedmutex, // std::shared_mutex
    sharedtimed, // std::shared_timed_mutex, the standard one with a timed lock
    writerfirst, // pthread_rwlock_t, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP
    fair,        // tbb::queuing_rw_mutex: holds granted in the order asked
    seqlock,     // a sequence lock: readers retry, the writer never waits
    oneword,     // the pair as one atomic 64-bit word
};

// The most kinds a build can have.
constexpr std::size_t maxlockkinds = 8;

// Every kind this build has, in the order the tables list them.
std::span<const lockkind> lockkinds();

// The kind's name as the tables print it, such as "writer-first".
const char *kindname(lockkind kind);

// apple's pair, 12 and 90, with one kind of guard. The pair is plain ints
// for the kinds that lock, atomics for the sequence lock, one atomic word
// for oneword. Only the guard that kind names is used; the others stay idle.
// Set up with initpair, then shared by the threads; only readpair, swappair
// and askswap touch the pair after that.
struct lockedpair {
    lockkind kind = lockkind::readerfirst;

    // Guard x and y for the locking kinds: read under the read side, written
    // under the write side (for mutex, the one hold is both).
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
    std::shared_mutex shared;
    std::shared_timed_mutex sharedtimed;
#if APPLE_HAVE_TBB
    tbb::queuing_rw_mutex fair;
#endif
    int x = 12;
    int y = 90;

    // The sequence lock: sequence is odd while the writer stores, and counts
    // up by two for every exchange. It guards sx and sy: the writer makes it
    // odd, stores, makes it even; a reader keeps what it read only when the
    // sequence was even and unchanged around its loads.
    std::atomic<unsigned> sequence{0};
    std::atomic<int> sx{12};
    std::atomic<int> sy{90};

    // oneword: x in the low half, y in the high half; no lock, the one load
    // or store is the whole of a read or an exchange.
    std::atomic<std::uint64_t> word{0};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "oneword needs a lock-free 64-bit atomic");

// Sets the pair to 12 and 90 under the given kind and makes its lock; false,
// with the failure reported, if the lock could not be made.
bool initpair(lockedpair *pair, lockkind kind);

// Undoes initpair's lock, once no thread uses the pair; false, reported, if
// that failed.
bool destroypair(lockedpair *pair);

// One read: takes the read side, sums the pair, works for about workns
// nanoseconds inside the read side (none for 0), and lets go. For the
// sequence lock a read that overlapped an exchange is made again, work and
// all, and each such retry is added to *retries. Returns the sum, wrapped as
// 32-bit addition does. A lock call that fails ends the process, as in
// apple's own operations: going on would touch the pair unguarded.
int readpair(lockedpair *pair, std::int64_t workns, std::uint64_t *retries);

// One exchange of x and y under the write side, waiting as long as it takes.
// For seqlock and oneword, writers must be one at a time.
void swappair(lockedpair *pair);

// One exchange if the write side comes by deadline, in nanoseconds on
// CLOCK_MONOTONIC. Returns true if it was granted and the pair exchanged,
// false if the ask ran out of time. The pthread kinds and
// shared_timed_mutex wait with a timed lock, shared_mutex tries until the
// deadline, and the fair kind waits in its queue for the holds asked before.
bool askswap(lockedpair *pair, std::int64_t deadline);

// The median and the longest of a set of waits, in microseconds.
struct waitsummary {
    double medianus = 0;
    double longestus = 0;
};

// Sorts values and gives their median: for an even number of them the mean
// of the middle two; 0 for none.
template <class Value> double medianof(std::span<Value> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.empty()) {
        return 0;
    }
    if (values.size() % 2 == 1) {
        return static_cast<double>(values[middle]);
    }
    return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

// Sorts waits, given in nanoseconds, and sums them up: the median as
// medianof gives it, and the longest; both are 0 for no waits.
waitsummary summarisewaits(std::span<std::int64_t> waitsns);

// The pair as it stands, read without the guard: only for when no other
// thread uses it, as before the threads start or after they are joined.
void pairnow(const lockedpair *pair, int *x, int *y);

// Nanoseconds on CLOCK_MONOTONIC, the one clock that every deadline uses.
std::int64_t monotonicns();

// Keeps the thread on its core for about ns nanoseconds, as longer work
// inside a read would.
void busyfor(std::int64_t ns);

// Sleeps until when, in nanoseconds on CLOCK_MONOTONIC, and on through any
// signal that wakes it early.
void sleepuntil(std::int64_t when);
