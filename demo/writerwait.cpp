// writerwait: how long a writer waits to exchange the pair while readers keep
// it busy, under every kind of guard in locks/. Readers start together and
// loop: take the read side, read the pair, work for a fixed time inside it,
// let go. One writer asks for the write side every millisecond, each ask
// bounded, and exchanges the pair when it gets in. Every kind runs for the
// same length of time, so that reads per second compare across the rows.

#include "commandline.hpp"
#include "locks.hpp"
#include "report.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

constexpr long defaultreaders = 4;
constexpr long maxreaders = 64;
constexpr std::int64_t workns = 10'000;              // each read's work inside the read side
constexpr std::int64_t periodns = 1'000'000;         // between the writer's asks
constexpr std::int64_t askingns = 800'000'000;       // how long the writer goes on asking
constexpr std::int64_t boundns = 200'000'000;        // the most an ask waits
constexpr std::int64_t phasens = askingns + boundns; // each kind's run, readers and all
constexpr std::size_t maxasks = askingns / periodns;

// One kind's run: the pair, the threads' meeting point, and what they saw.
// Kept in static storage, not on a stack: the waits alone are 6 KB a kind.
struct Run {
    lockedpair pair;
    long readers = 0;
    std::atomic<long> arrived{0};
    std::atomic<std::int64_t> start{0};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> retries{0};
    std::atomic<int> lastsum{0};               // keeps the reads from being optimised away
    std::array<std::int64_t, maxasks> waits{}; // of every ask, granted or not
    std::size_t asked = 0;
    std::size_t granted = 0;
};

std::array<Run, maxlockkinds> runs;

// Every thread waits here until all have arrived, so that all are running,
// not still being woken, when the run begins; the last to arrive sets the
// start that every deadline of the run counts from. The yield gives the
// processor to a thread not yet here, whatever the scheduling policy.
std::int64_t waitatstart(Run *run)
{
    if (run->arrived.fetch_add(1) + 1 == run->readers + 1) {
        run->start.store(monotonicns());
    }
    while (run->start.load() == 0) {
        sched_yield();
    }
    return run->start.load();
}

void *reader(void *arg)
{
    auto *run = static_cast<Run *>(arg);
    const std::int64_t end = waitatstart(run) + phasens;
    std::uint64_t reads = 0;
    std::uint64_t retries = 0;
    int seen = 0;
    // Each reader stops at its own deadline: a writer that never gets the
    // processor cannot keep the run going.
    while (monotonicns() < end) {
        seen = readpair(&run->pair, workns, &retries);
        ++reads;
    }
    run->reads.fetch_add(reads);
    run->retries.fetch_add(retries);
    run->lastsum.store(seen, std::memory_order_relaxed);
    return nullptr;
}

void *writer(void *arg)
{
    auto *run = static_cast<Run *>(arg);
    const std::int64_t start = waitatstart(run);
    for (std::int64_t next = start; next < start + askingns && run->asked < maxasks;) {
        const std::int64_t asked = monotonicns();
        const bool granted = askswap(&run->pair, asked + boundns);
        run->waits[run->asked++] = monotonicns() - asked;
        run->granted += granted ? 1 : 0;
        // The next ask on the next tick still to come: an ask that waited
        // long skips the ticks it missed.
        const std::int64_t after = monotonicns();
        while (next <= after) {
            next += periodns;
        }
        sleepuntil(next);
    }
    return nullptr;
}

// Runs the readers and the writer on one kind and waits for them all; false,
// with the failure reported, if the kind's lock could not be made.
bool measure(Run *run, lockkind kind)
{
    if (!initpair(&run->pair, kind)) {
        return false;
    }
    static std::array<pthread_t, maxreaders + 1> threads{};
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
    return destroypair(&run->pair);
}

constexpr const char *help = "Measure how long a writer waits to exchange a pair of integers while READERS\n"
                             "threads keep reading it, each read working 10 us inside the read side, under\n"
                             "every kind of guard: a mutex; the reader-writer lock as apple makes it\n"
                             "(reader-first); std::shared_mutex and std::shared_timed_mutex; a writer-first\n"
                             "lock; a fair one, which grants holds in the order asked; a sequence lock; and\n"
                             "the pair as one atomic word. Each kind runs for 1 s: the writer asks every\n"
                             "millisecond for 800 ms, at most 200 ms each time; the readers read until the\n"
                             "second is out.\n"
                             "\n"
                             "  READERS    how many reader threads, 1 to 64 (default 4)\n"
                             "  --help     display this help and exit\n"
                             "  --version  output version information and exit\n"
                             "\n"
                             "It checks no figure against a limit: what it prints is what this machine did.\n"
                             "A run takes some 8 seconds.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  the table was printed\n"
                             "  1  a thread call or the output failed\n"
                             "  2  a bad argument\n"
                             "  134  a lock call failed: the process aborts rather than go on unguarded\n"
                             "  141  standard output is a pipe whose reader has left (SIGPIPE)\n";

// The rows' own note: how each kind bounds an ask, then what to read off.
constexpr const char *note = "\n"
                             "Each kind ran for 1 s. An ask that got no hold within 200 ms is starved; the\n"
                             "waits count every ask. mutex, reader-first, writer-first and\n"
                             "shared_timed_mutex bound an ask with a timed lock on the monotonic clock;\n"
                             "shared_mutex has none, so its writer tries again and again until the bound;\n"
                             "fair queues the writer, which then waits only for holds asked before it.\n"
                             "The seqlock's writer and the one word's never wait: a seqlock reader that\n"
                             "overlapped an exchange reads again (retries/s), and a one-word reader reads\n"
                             "the whole pair in one load.\n"
                             "\n"
                             "Reader-first lets a reader in while another holds the lock, even when a\n"
                             "writer waits, so overlapping readers can keep the writer out as long as they\n"
                             "go on. Writer-first makes new readers wait behind a waiting writer, and a\n"
                             "thread that takes a second read hold then deadlocks: its first hold keeps\n"
                             "the writer out, the writer its second. The seqlock's writers must be one at\n"
                             "a time; the one word fits only a pair that fits a word.\n";

bool printtable(long readers, std::span<const lockkind> kinds)
{
    int error = 0;
    notewrite(&error, std::printf("%ld %s, each reading the pair with 10 us of work inside the read side; one\n"
                                  "writer asking to exchange it every millisecond, at most 200 ms each time\n\n",
                                  readers, readers == 1 ? "reader" : "readers"));
    notewrite(&error, std::printf("%-18s %5s %7s %7s %9s %10s %8s %9s\n", "lock", "asked", "granted", "starved",
                                  "median us", "longest us", "reads/s", "retries/s"));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        Run *run = &runs[i];
        const waitsummary waits = summarisewaits(std::span(run->waits.data(), run->asked));
        const double seconds = static_cast<double>(phasens) / 1e9;
        const double reads = static_cast<double>(run->reads.load()) / seconds;
        std::array<char, 16> retries{'-'};
        if (kinds[i] == lockkind::seqlock) {
            static_cast<void>(std::snprintf(retries.data(), retries.size(), "%.0f",
                                            static_cast<double>(run->retries.load()) / seconds));
        }
        notewrite(&error, std::printf("%-18s %5zu %7zu %7zu %9.1f %10.1f %8.0f %9s\n", kindname(kinds[i]), run->asked,
                                      run->granted, run->asked - run->granted, waits.medianus, waits.longestus, reads,
                                      retries.data()));
    }
    notewrite(&error, std::printf("%s", note));
    return finishoutput(error);
}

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
    setreporting(command.name, nullptr);
    long readers = 0;
    int status = 0;
    if (!readcommandline(command, argc, argv, &readers, &status)) {
        return status;
    }

    const std::span<const lockkind> kinds = lockkinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        runs[i].readers = readers;
        if (!measure(&runs[i], kinds[i])) {
            return EXIT_FAILURE;
        }
    }
    return printtable(readers, kinds) ? EXIT_SUCCESS : EXIT_FAILURE;
}
