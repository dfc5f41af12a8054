// writerwait: how long a writer waits to exchange the pair while readers keep
// it busy, under every kind of guard in locks/. Readers start together and
// loop: take the read side, read the pair, work for a fixed time inside it,
// let go. One writer asks for the write side every millisecond, each ask
// bounded, and exchanges the pair when it gets in. Every kind runs for the
// same length of time, so that reads per second compare across the rows.

#include "companions/command_line.hpp"
#include "companions/writerwait/accounting.hpp"
#include "locks/locks.hpp"
#include "locks/write_plan.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <tuple>
#include <type_traits>

namespace {

constexpr long default_readers = 4;
constexpr long max_readers = 64;
constexpr std::int64_t work_ns = 10'000;                // each read's work inside the read side
constexpr std::int64_t period_ns = 1'000'000;           // between the writer's asks
constexpr std::int64_t asking_ns = 800'000'000;         // how long the writer goes on asking
constexpr std::int64_t bound_ns = 200'000'000;          // the most an ask waits
constexpr std::int64_t phase_ns = asking_ns + bound_ns; // each kind's run, readers and all
constexpr std::size_t max_asks = asking_ns / period_ns;
static_assert(planned_writes({.start = 0, .end = asking_ns, .every_ns = period_ns}) == max_asks);
constexpr std::size_t kind_count = std::tuple_size_v<whole_kinds>;

// What one kind's run saw. Kept in static storage, not on a stack: the
// waits alone are 6 KB a kind.
struct wait_run {
    long readers = 0;
    bool ran = false; // false for a kind left out of this run
    std::atomic<long> arrived{0};
    std::atomic<std::int64_t> start{0};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> retries{0};
    std::atomic<int> last_sum{0};               // keeps the reads from being optimised away
    std::array<std::int64_t, max_asks> waits{}; // of every ask, granted or not
    ask_counts asks;
    std::int64_t writer_cpu_ns = 0; // the writer's own processor time over its asks
};

std::array<wait_run, kind_count> runs;
whole_kinds kinds;

// Every thread waits here until all have arrived, so that all are running,
// not still being woken, when the run begins; the last to arrive sets the
// start that every deadline of the run counts from. The yield gives the
// processor to a thread not yet here, whatever the scheduling policy.
std::int64_t wait_at_start(wait_run *run)
{
    if (run->arrived.fetch_add(1) + 1 == run->readers + 1) {
        run->start.store(monotonic_ns());
    }
    while (run->start.load() == 0) {
        sched_yield();
    }
    return run->start.load();
}

// A thread's view of one kind's run.
// cppcheck does not follow the members' reads through the thread's void *.
template <pair_kind kind_type> struct pair_task {
    // cppcheck-suppress unusedStructMember
    kind_type *kind;
    // cppcheck-suppress unusedStructMember
    wait_run *run;
};

template <pair_kind kind_type> void *reader(void *arg)
{
    const auto *task = static_cast<const pair_task<kind_type> *>(arg);
    wait_run *run = task->run;
    typename kind_type::reader_handle handle;
    task->kind->enrol(&handle);
    const std::int64_t end = wait_at_start(run) + phase_ns;
    std::uint64_t reads = 0;
    std::uint64_t retries = 0;
    int seen = 0;
    // Each reader stops at its own deadline: a writer that never gets the
    // processor cannot keep the run going.
    while (monotonic_ns() < end) {
        seen = task->kind->read(
            handle, [] { busy_for(work_ns); }, &retries);
        ++reads;
    }
    task->kind->leave(&handle);
    run->reads.fetch_add(reads);
    run->retries.fetch_add(retries);
    run->last_sum.store(seen, std::memory_order_relaxed);
    return nullptr;
}

// The writer asks on the plan every millisecond and passes over the ticks
// an ask waited through: each ask is a fresh try to get in, and its wait
// runs from the ask.
template <pair_kind kind_type> void *writer(void *arg)
{
    const auto *task = static_cast<const pair_task<kind_type> *>(arg);
    wait_run *run = task->run;
    const std::int64_t start = wait_at_start(run);
    const std::int64_t cpu_before = thread_cpu_ns();
    const write_plan plan{.start = start,
                          .end = start + asking_ns,
                          .every_ns = period_ns,
                          .bound_ns = bound_ns,
                          .late = behind::pass_over};
    const auto ask = [task](std::int64_t deadline) { return task->kind->ask_exchange(deadline); };
    const auto record = [run](const plan_write &write) {
        const std::int64_t waited = write.ended - write.asked;
        run->waits[run->asks.asked] = waited;
        count_ask(&run->asks, write.made, waited, bound_ns);
    };
    write_on_plan(plan, monotonic_ns, sleep_until, ask, record);
    run->writer_cpu_ns = thread_cpu_ns() - cpu_before;
    return nullptr;
}

// Runs the readers and the writer on one kind and waits for them all; false,
// with the failure reported, if the kind's lock could not be made or undone.
template <pair_kind kind_type> bool measure(kind_type *kind, wait_run *run)
{
    if (!kind->setup()) {
        return false;
    }
    static std::array<pthread_t, max_readers + 1> threads{};
    static pair_task<kind_type> task;
    task = pair_task<kind_type>{kind, run};
    const auto count = static_cast<std::size_t>(run->readers);
    for (std::size_t i = 0; i <= count; ++i) {
        // A thread that did start waits at the start for one that did not:
        // nothing can stop it, so the process ends at once.
        checkorexit("pthread_create",
                    pthread_create(&threads[i], nullptr, i < count ? reader<kind_type> : writer<kind_type>, &task));
    }
    for (std::size_t i = 0; i <= count; ++i) {
        checkorexit("pthread_join", pthread_join(threads[i], nullptr));
    }
    // Every thread has let go: a hold still taken is one that a failed
    // release left behind, and the figures were measured on it.
    must_be_idle(kind);
    run->ran = true;
    return kind->take_down();
}

// Under a real-time policy a thread runs until it blocks or yields, so a
// waiter that only spins keeps the holder it waits for off a shared processor.
bool real_time()
{
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// The help, the heading and the note give these figures in words.
static_assert(default_readers == 4 && max_readers == 64);
static_assert(work_ns == 10'000 && period_ns == 1'000'000 && asking_ns == 800'000'000 && bound_ns == 200'000'000 &&
              phase_ns == 1'000'000'000);

constexpr const char *help = "Measure how long a writer waits to exchange a pair of integers while READERS\n"
                             "threads keep reading it, each read working 10 us inside the read side, under\n"
                             "every kind of guard: a mutex; the reader-writer lock as apple makes it\n"
                             "(reader-first); std::shared_mutex and std::shared_timed_mutex; a writer-first\n"
                             "lock; reader-first with a read bias (biased), whose readers mark a slot of a\n"
                             "shared table until a writer comes; a fair one, which grants holds in the order\n"
                             "asked; a phase-fair one; a big-reader one, whose readers each mark a slot of\n"
                             "their own; a sequence lock; and the pair as one atomic word. Each kind runs for\n"
                             "1 s: the writer asks every millisecond for 800 ms, at most 200 ms each time\n"
                             "where the kind can bound an ask; the readers read until the second is out.\n"
                             "\n"
                             "  READERS    how many reader threads, 1 to 64 (default 4)\n"
                             "  --help     display this help and exit\n"
                             "  --version  output version information and exit\n"
                             "\n"
                             "It checks no figure against a limit: what it prints is what this machine did.\n"
                             "A run takes some 10 seconds.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  the table was printed\n"
                             "  1  a thread call or the output failed\n"
                             "  2  a bad argument\n"
                             "  134  a lock call failed, or a release left its hold taken: the process\n"
                             "       aborts rather than go on unguarded\n"
                             "  141  standard output is a pipe whose reader has left (SIGPIPE)\n";

// The rows' own note: how each kind bounds an ask, then what to read off.
constexpr const char *note = "\n"
                             "Each kind ran for 1 s. An ask granted within 200 ms is in time, one granted\n"
                             "after it late, and one that got no hold by then starved; the waits count\n"
                             "every ask. timed: a timed lock on the monotonic clock. polled: the writer\n"
                             "tries again and again until the bound, sleeping between tries. queued, no\n"
                             "bound: the writer waits for every hold asked before it, however long, so no\n"
                             "ask is starved (-) and a long one is late. never waits: the writer stores;\n"
                             "a seqlock reader that overlapped an exchange reads again (retries/s),\n"
                             "and a one-word reader reads the whole pair in one load. writer cpu: the\n"
                             "writer's own processor time over its asks. reads lost: against\n"
                             "reader-first's reads a second.\n"
                             "\n"
                             "Reader-first lets a reader in while another holds the lock, even when a\n"
                             "writer waits, so overlapping readers can keep the writer out as long as they\n"
                             "go on. Writer-first makes new readers wait behind a waiting writer, and a\n"
                             "thread that takes a second read hold then deadlocks: its first hold keeps\n"
                             "the writer out, the writer its second. The seqlock's writers must be one at\n"
                             "a time; the one word fits only a pair that fits a word.\n";

// A wait shorter than this many microseconds shows a tenth of one too: a
// longer one fills its column without.
constexpr double tenths_below_us = 1e5;

// One figure of a table as text, where it is not printed by the row's own
// format.
using table_cell = std::array<char, 16>;

struct wait_counts {
    double reads = 0; // a second
    double retries = 0;
};

wait_counts counts_of(const wait_run &run)
{
    return {per_second(run.reads.load(), phase_ns), per_second(run.retries.load(), phase_ns)};
}

// One kind's row of the first table, or the line that says why it has none.
template <pair_kind kind_type> void print_row(int *error, wait_run &run, bool left_out)
{
    if (!run.ran) {
        notewrite(error, std::printf("%-18s %s\n", kind_type::traits.name,
                                     left_out ? "left out: its waits only spin, and under a real-time policy"
                                                " a spinning waiter keeps the holder off the processor"
                                              : "not run"));
        return;
    }
    const wait_summary waits = summarise_waits(std::span(run.waits.data(), run.asks.asked));
    const wait_counts counts = counts_of(run);
    table_cell starved{'-'};
    if constexpr (bounded_ask(kind_type::traits.bound)) {
        static_cast<void>(std::snprintf(starved.data(), starved.size(), "%zu", starved_of(run.asks)));
    }
    notewrite(error,
              std::printf("%-18s %5zu %7zu %4zu %7s %8.*f %8.*f %8.0f\n", kind_type::traits.name, run.asks.asked,
                          run.asks.in_time, run.asks.late, starved.data(), waits.median_us < tenths_below_us ? 1 : 0,
                          waits.median_us, waits.longest_us < tenths_below_us ? 1 : 0, waits.longest_us, counts.reads));
}

bool print_table(long readers, bool left_out)
{
    int error = 0;
    notewrite(&error, std::printf("%ld %s, each reading the pair with 10 us of work inside the read side; one\n"
                                  "writer asking to exchange it every millisecond, at most 200 ms each time\n\n",
                                  readers, readers == 1 ? "reader" : "readers"));
    notewrite(&error, std::printf("%-18s %5s %7s %4s %7s %8s %8s %8s\n", "lock", "asked", "in time", "late", "starved",
                                  "median", "longest", "reads/s"));
    notewrite(&error, std::printf("%-18s %5s %7s %4s %7s %8s %8s\n", "", "", "", "", "", "us", "us"));
    std::size_t index = 0;
    each_kind(kinds, [&]<pair_kind kind_type>([[maybe_unused]] kind_type &kind) {
        print_row<kind_type>(&error, runs[index++], left_out);
    });
    for (const absent_kind &absent : absent_kinds()) {
        notewrite(&error, std::printf("%-18s not built (%s)\n", absent.name, absent.why));
    }

    notewrite(&error,
              std::printf("\n%-18s %-16s %10s %10s %9s\n", "lock", "ask", "writer cpu", "reads lost", "retries/s"));
    // Against reader-first's reads, whose writer barely gets in.
    double base = 0;
    index = 0;
    each_kind(kinds, [&]<pair_kind kind_type>([[maybe_unused]] kind_type &kind) {
        const wait_run &run = runs[index++];
        if (std::is_same_v<kind_type, reader_first_kind> && run.ran) {
            base = counts_of(run).reads;
        }
    });
    index = 0;
    each_kind(kinds, [&]<pair_kind kind_type>([[maybe_unused]] kind_type &kind) {
        const wait_run &run = runs[index++];
        if (!run.ran) {
            return;
        }
        table_cell lost{'-'};
        if (base > 0 && !std::is_same_v<kind_type, reader_first_kind>) {
            static_cast<void>(
                std::snprintf(lost.data(), lost.size(), "%.0f %%", lost_percent(counts_of(run).reads, base)));
        }
        table_cell retries{'-'};
        if constexpr (std::is_same_v<kind_type, seqlock_kind>) {
            static_cast<void>(std::snprintf(retries.data(), retries.size(), "%.0f", counts_of(run).retries));
        }
        notewrite(&error, std::printf("%-18s %-16s %7.1f ms %10s %9s\n", kind_type::traits.name,
                                      bound_name(kind_type::traits.bound),
                                      static_cast<double>(run.writer_cpu_ns) / static_cast<double>(ns_per_ms),
                                      lost.data(), retries.data()));
    });
    notewrite(&error, std::printf("%s", note));
    return finishoutput(error);
}

} // namespace

int main(int argc, char **argv)
{
    const program_command command{.name = "writerwait",
                                  .invalid = "invalid number of readers:",
                                  .low = 1,
                                  .high = max_readers,
                                  .fallback = default_readers,
                                  .help = help,
                                  .synopsis = "[READERS]"};
    setreporting(command.name, nullptr);
    long readers = 0;
    int status = 0;
    if (!read_command_line(command, argc, argv, &readers, &status)) {
        return status;
    }

    const bool left_out = real_time();
    std::size_t index = 0;
    bool made = true;
    each_kind(kinds, [&]<pair_kind kind_type>(kind_type &kind) {
        wait_run *run = &runs[index++];
        run->readers = readers;
        // made turns false for the kinds after one that failed; cppcheck reads
        // the lambda as if it ran once.
        // cppcheck-suppress knownConditionTrueFalse
        if (made && !(kind_type::traits.spins_only && left_out)) {
            made = measure(&kind, run);
        }
    });
    if (!made) {
        return EXIT_FAILURE;
    }
    return print_table(readers, left_out) ? EXIT_SUCCESS : EXIT_FAILURE;
}
