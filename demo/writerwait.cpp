// writerwait: how long a writer waits for the write hold while readers keep
// the lock busy, on the lock as apple makes it and on one made writer-first.
// Readers start together and loop: take the read hold, read the pair, work
// for a fixed time inside the hold, let go. One writer asks for the write
// hold every millisecond for a second, each ask bounded, and swaps the pair.

#include "apple.hpp"
#include "commandline.hpp"
#include "report.hpp"
#include "swap.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr long defaultreaders = 4;
constexpr long maxreaders = 64;
constexpr std::int64_t holdns = 10'000;            // each read hold's work
constexpr std::int64_t periodns = 1'000'000;       // between the writer's asks
constexpr std::int64_t askingns = 1'000'000'000;   // how long the writer goes on asking
constexpr std::int64_t patiencens = 1'000'000'000; // the most an ask waits
constexpr std::size_t maxasks = 1000;

std::int64_t now(clockid_t clock)
{
    timespec time{};
    static_cast<void>(clock_gettime(clock, &time));
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

timespec at(std::int64_t ns)
{
    return timespec{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                    .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
}

// Work that keeps the thread on its core for about ns, as a longer read would.
void busy(std::int64_t ns)
{
    const std::int64_t until = now(CLOCK_MONOTONIC) + ns;
    while (now(CLOCK_MONOTONIC) < until) {
    }
}

// One run on one lock: the readers, the writer, and what each saw.
struct Run {
    number pair{.x = 12, .y = 90, .rwLock = {}};
    long readers = 0;
    std::atomic<long> arrived{0};
    std::atomic<bool> writing{true};
    std::atomic<long> reads{0};
    std::atomic<int> lastsum{0};               // keeps the reads from being optimised away
    std::array<std::int64_t, maxasks> waits{}; // of every ask, granted or not
    std::size_t asked = 0;
    std::size_t granted = 0;
};

// Every thread spins here until all have arrived, so that all are running,
// not still being woken, when the run begins.
void waitatstart(Run *run)
{
    run->arrived.fetch_add(1);
    while (run->arrived.load() < run->readers + 1) {
        sched_yield();
    }
}

void *reader(void *arg)
{
    auto *run = static_cast<Run *>(arg);
    waitatstart(run);
    long reads = 0;
    int seen = 0;
    while (run->writing.load(std::memory_order_relaxed)) {
        // The hold covers the read and the work: a reader that reads for long.
        if (!checkcall("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&run->pair.rwLock))) {
            std::abort();
        }
        seen = run->pair.x + run->pair.y;
        busy(holdns);
        if (!checkcall("pthread_rwlock_unlock", pthread_rwlock_unlock(&run->pair.rwLock))) {
            std::abort();
        }
        ++reads;
    }
    run->reads.fetch_add(reads);
    run->lastsum.store(seen, std::memory_order_relaxed);
    return nullptr;
}

void *writer(void *arg)
{
    auto *run = static_cast<Run *>(arg);
    waitatstart(run);
    const std::int64_t start = now(CLOCK_MONOTONIC);
    for (std::int64_t next = start; next < start + askingns && run->asked < maxasks;) {
        const std::int64_t asked = now(CLOCK_MONOTONIC);
        const timespec deadline = at(now(CLOCK_REALTIME) + patiencens);
        const int error = pthread_rwlock_timedwrlock(&run->pair.rwLock, &deadline);
        run->waits[run->asked++] = now(CLOCK_MONOTONIC) - asked;
        if (error == 0) {
            // Nothing but the exchange happens inside the write hold.
            swap(&run->pair.x, &run->pair.y);
            if (!checkcall("pthread_rwlock_unlock", pthread_rwlock_unlock(&run->pair.rwLock))) {
                std::abort();
            }
            ++run->granted;
        } else if (error != ETIMEDOUT && !checkcall("pthread_rwlock_timedwrlock", error)) {
            std::abort();
        }
        // The next ask on the next tick of the millisecond clock that is
        // still to come: an ask that waited long skips the ticks it missed.
        const std::int64_t after = now(CLOCK_MONOTONIC);
        while (next <= after) {
            next += periodns;
        }
        const timespec wake = at(next);
        static_cast<void>(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr));
    }
    run->writing.store(false);
    return nullptr;
}

// Starts the readers and the writer on the run's lock and waits for them all;
// false, with the failure reported, if the lock could not be made.
bool measure(Run *run, bool writerfirst)
{
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_t *kind = nullptr;
    if (writerfirst) {
        if (!checkcall("pthread_rwlockattr_init", pthread_rwlockattr_init(&attributes)) ||
            !checkcall("pthread_rwlockattr_setkind_np",
                       pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP))) {
            return false;
        }
        kind = &attributes;
    }
    // Without attributes: the lock exactly as apple makes it.
    const bool made = checkcall("pthread_rwlock_init", pthread_rwlock_init(&run->pair.rwLock, kind));
    if (kind != nullptr) {
        static_cast<void>(pthread_rwlockattr_destroy(kind));
    }
    if (!made) {
        return false;
    }
    std::array<pthread_t, maxreaders + 1> threads{};
    const auto count = static_cast<std::size_t>(run->readers);
    for (std::size_t i = 0; i <= count; ++i) {
        // A thread that did start waits at the start for one that did not.
        if (!checkcall("pthread_create", pthread_create(&threads[i], nullptr, i < count ? reader : writer, run))) {
            std::_Exit(EXIT_FAILURE);
        }
    }
    for (std::size_t i = 0; i <= count; ++i) {
        if (!checkcall("pthread_join", pthread_join(threads[i], nullptr))) {
            std::_Exit(EXIT_FAILURE);
        }
    }
    return checkcall("pthread_rwlock_destroy", pthread_rwlock_destroy(&run->pair.rwLock));
}

// The median and the longest of the waits, in microseconds.
struct Waits {
    double median = 0;
    double longest = 0;
};

Waits waitsof(Run *run)
{
    Waits result;
    if (run->asked == 0) {
        return result;
    }
    auto *const first = run->waits.begin();
    auto *const last = first + static_cast<std::ptrdiff_t>(run->asked);
    std::sort(first, last);
    const std::size_t middle = run->asked / 2;
    const std::int64_t median =
        run->asked % 2 == 1 ? run->waits[middle] : (run->waits[middle - 1] + run->waits[middle]) / 2;
    result.median = static_cast<double>(median) / 1000.0;
    result.longest = static_cast<double>(*(last - 1)) / 1000.0;
    return result;
}

constexpr const char *help = "Measure how long a writer waits for the write hold of a reader-writer lock\n"
                             "while READERS threads keep taking the read hold, each holding it for 10 us\n"
                             "at a time. The writer asks every millisecond for one second, waits at most\n"
                             "1 s each time, and swaps a pair of integers when it gets in. It runs twice:\n"
                             "on the lock as apple makes it, with default attributes, which lets readers\n"
                             "in while a writer waits; and on one made writer-first, which does not.\n"
                             "\n"
                             "  READERS    how many reader threads, 1 to 64 (default 4)\n"
                             "  --help     display this help and exit\n"
                             "  --version  output version information and exit\n"
                             "\n"
                             "It measures and checks nothing, so it takes a few seconds whatever it finds.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  the table was printed\n"
                             "  1  a thread call or the output failed\n"
                             "  2  a bad argument\n";

} // namespace

int main(int argc, char **argv)
{
    const Command command{.name = "writerwait",
                          .invalid = "invalid number of readers:",
                          .low = 1,
                          .high = maxreaders,
                          .fallback = defaultreaders,
                          .help = help,
                          .synopsis = "[READERS]"};
    long readers = 0;
    int status = 0;
    if (!readcommandline(command, argc, argv, &readers, &status)) {
        return status;
    }

    Run readerfirst;
    Run writerfirst;
    readerfirst.readers = readers;
    writerfirst.readers = readers;
    if (!measure(&readerfirst, false) || !measure(&writerfirst, true)) {
        return EXIT_FAILURE;
    }

    int error = 0;
    notewrite(&error, std::printf("%ld readers, each holding the read hold for 10 us at a time; one writer\n"
                                  "asking for the write hold every millisecond for a second, at most 1 s each time\n\n",
                                  readers));
    notewrite(&error, std::printf("%-22s %6s %8s %8s %10s %11s %9s\n", "lock", "asked", "granted", "starved",
                                  "median us", "longest us", "reads"));
    for (Run *run : {&readerfirst, &writerfirst}) {
        const Waits waits = waitsof(run);
        notewrite(&error,
                  std::printf("%-22s %6zu %8zu %8zu %10.0f %11.0f %9ld\n",
                              run == &readerfirst ? "reader-first (default)" : "writer-first", run->asked, run->granted,
                              run->asked - run->granted, waits.median, waits.longest, run->reads.load()));
    }
    notewrite(&error, std::printf("\n"
                                  "An ask that got no hold within 1 s is starved; the waits count every ask. The\n"
                                  "default lock lets a reader in while another holds it, even when a writer\n"
                                  "waits, so readers whose holds overlap can keep the writer out for as long as\n"
                                  "they go on. Writer-first makes new readers wait behind a waiting writer: the\n"
                                  "writer gets in soon, and the readers get fewer reads done. It is not the\n"
                                  "default because a thread that takes a second read hold while a writer waits\n"
                                  "then deadlocks: its first hold keeps the writer out, the writer its second.\n"));
    return finishoutput(error) ? EXIT_SUCCESS : EXIT_FAILURE;
}
