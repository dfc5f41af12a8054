// racetally: what a reader sees while another thread swaps the pair, counted.
// The race runs twice on a pair holding 12 and 90: once with the holds
// (swapvec against addvec) and once with the same steps and no lock at all.
// Each read's sum is tallied: a whole pair gives 102. A pair caught between
// the two stores of an exchange holds one value twice, 12,12 or 90,90, and a
// read whose loads an exchange came between mixes two pairs: either way the
// sum is 24 or 180. Here: the tally, the two threads of a race, and the
// table; the progress line on a terminal is progress.cpp's.

#include "companions/command_line.hpp"
#include "companions/racetally/progress.hpp"
#include "src/ModuleA/apple/include/apple.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long default_reads = 100000;
// The most reads a run takes: some minutes of it, far inside the counters.
constexpr long max_reads = 100'000'000;
constexpr std::size_t max_sums = 16; // distinct sums that one tally keeps apart

// The pair that both races start from, and the sums a read can give: the
// whole pair's, and one value twice.
constexpr int first_value = 12;
constexpr int second_value = 90;
constexpr int whole_sum = first_value + second_value;
constexpr int low_torn = 2 * first_value;
constexpr int high_torn = 2 * second_value;

// The sums seen and how often; a read whose sum finds no free row lands in `others`.
struct tally_counts {
    std::array<int, max_sums> sums{};
    std::array<std::int64_t, max_sums> counts{};
    std::size_t used = 0;
    std::int64_t others = 0;
};

void tally_sum(tally_counts *tally, int sum)
{
    for (std::size_t i = 0; i < tally->used; ++i) {
        if (tally->sums[i] == sum) {
            ++tally->counts[i];
            return;
        }
    }
    if (tally->used == tally->sums.size()) {
        ++tally->others;
        return;
    }
    tally->sums[tally->used] = sum;
    tally->counts[tally->used] = 1;
    ++tally->used;
}

std::int64_t count_of(const tally_counts &tally, int sum)
{
    for (std::size_t i = 0; i < tally.used; ++i) {
        if (tally.sums[i] == sum) {
            return tally.counts[i];
        }
    }
    return 0;
}

// The same steps as swap and addvec, with no lock: the writer stores x, then y,
// through a temporary; the reader loads x, then y. Each access is a relaxed
// atomic one, so the race is between whole loads and stores, and well defined.
void swap_unguarded(number *num)
{
    std::atomic_ref<int> x(num->x);
    std::atomic_ref<int> y(num->y);
    const int temp = x.load(std::memory_order_relaxed);
    x.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
    y.store(temp, std::memory_order_relaxed);
}

int add_unguarded(number *num)
{
    const int first = std::atomic_ref<int>(num->x).load(std::memory_order_relaxed);
    const int second = std::atomic_ref<int>(num->y).load(std::memory_order_relaxed);
    return first + second;
}

// One race: the writer swaps until the reader has made all its reads. The
// reader starts once the writer has finished its first exchange, so that both
// are running, not still being woken, when the reads begin.
struct race_run {
    const char *name = "";
    number pair{.x = first_value, .y = second_value, .rwLock = {}};
    bool holds = true;
    long reads = 0;
    // The writer's exchanges, begun and finished: only the writer stores
    // them, and the reader looks at them only as its reads begin and end.
    std::atomic<std::int64_t> begun{0};
    std::atomic<std::int64_t> finished{0};
    std::atomic<bool> done{false}; // the reader has made all its reads
    std::atomic<long> reads_done{0};
    std::int64_t during = 0; // exchanges that overlapped the reads, one under way as they began included
    tally_counts tally;
};

// How many exchanges the writer makes between two yields: under a real-time
// policy on one core, a thread that never yields would keep the reader out.
constexpr std::int64_t swaps_per_yield = 1024;

// How many reads the reader makes between two notes of its count for the
// progress line: often enough for a few ticks a second, seldom enough to
// cost the race nothing.
constexpr long reads_per_note = 4096;

void *writer(void *arg)
{
    auto *race = static_cast<race_run *>(arg);
    for (std::int64_t swaps = 0; !race->done.load(std::memory_order_relaxed);) {
        race->begun.store(swaps + 1, std::memory_order_release);
        if (race->holds) {
            swapvec(&race->pair);
        } else {
            swap_unguarded(&race->pair);
        }
        race->finished.store(++swaps, std::memory_order_release);
        if (swaps % swaps_per_yield == 0) {
            sched_yield();
        }
    }
    return nullptr;
}

void *reader(void *arg)
{
    auto *race = static_cast<race_run *>(arg);
    while (race->finished.load(std::memory_order_acquire) == 0) {
        sched_yield();
    }
    // Every exchange begun before the last read and not finished before the
    // first one overlapped the reads.
    const std::int64_t finished_before = race->finished.load(std::memory_order_acquire);
    for (long i = 0; i < race->reads; ++i) {
        tally_sum(&race->tally, race->holds ? addvec(&race->pair) : add_unguarded(&race->pair));
        if (i % reads_per_note == 0) {
            race->reads_done.store(i, std::memory_order_relaxed);
        }
    }
    race->during = race->begun.load(std::memory_order_acquire) - finished_before;
    race->done.store(true, std::memory_order_relaxed);
    return nullptr;
}

// Runs one race to its end; false, with the failure reported, if it could not.
bool run(race_run *race)
{
    if (!checkcall("pthread_rwlock_init", pthread_rwlock_init(&race->pair.rwLock, nullptr))) {
        return false;
    }
    pthread_t writing;
    if (!checkcall("pthread_create", pthread_create(&writing, nullptr, writer, race))) {
        return false;
    }
    pthread_t reading;
    // The writer swaps until a reader that never comes is done.
    checkorexit("pthread_create", pthread_create(&reading, nullptr, reader, race));
    join_reader(reading, race->name, race->reads, race->reads_done);
    checkorexit("pthread_join", pthread_join(writing, nullptr));
    return true;
}

// The rows to print: the torn sums and the whole one always, then any other
// sum either race saw.
constexpr std::array<int, 3> always_shown{low_torn, whole_sum, high_torn};

struct tally_rows {
    std::array<int, always_shown.size() + 2 * max_sums> sums{};
    std::size_t used = 0;
};

void add_rows(tally_rows *rows, const tally_counts &tally)
{
    for (std::size_t i = 0; i < tally.used; ++i) {
        bool seen = false;
        for (std::size_t r = 0; r < rows->used; ++r) {
            seen = seen || rows->sums[r] == tally.sums[i];
        }
        if (!seen) {
            rows->sums[rows->used++] = tally.sums[i];
        }
    }
}

// The pair as "x,y", for the table: room for two ints of any value.
struct pair_label {
    std::array<char, 32> text{};
};

pair_label pair_text(const number &pair)
{
    pair_label result;
    static_cast<void>(std::snprintf(result.text.data(), result.text.size(), "%d,%d", pair.x, pair.y));
    return result;
}

// The table: a row for each of the torn sums and the whole one, and for any
// other sum either race saw; then the sums no row could keep, the exchanges
// that overlapped the reads, the swaps and the pair left.
void print_rows(int *error, const race_run &guarded_race, const race_run &unguarded_race)
{
    tally_rows rows;
    for (const int sum : always_shown) {
        rows.sums[rows.used++] = sum;
    }
    add_rows(&rows, guarded_race.tally);
    add_rows(&rows, unguarded_race.tally);
    notewrite(error, std::printf("  sum   with the holds   without them\n"));
    for (std::size_t r = 0; r < rows.used; ++r) {
        notewrite(error, std::printf("%5d %16lld %14lld\n", rows.sums[r],
                                     static_cast<long long>(count_of(guarded_race.tally, rows.sums[r])),
                                     static_cast<long long>(count_of(unguarded_race.tally, rows.sums[r]))));
    }
    if (guarded_race.tally.others + unguarded_race.tally.others > 0) {
        notewrite(error, std::printf("other %16lld %14lld\n", static_cast<long long>(guarded_race.tally.others),
                                     static_cast<long long>(unguarded_race.tally.others)));
    }
    notewrite(error, std::printf("during %15lld %14lld\n", static_cast<long long>(guarded_race.during),
                                 static_cast<long long>(unguarded_race.during)));
    notewrite(error, std::printf("swaps %16lld %14lld\n", static_cast<long long>(guarded_race.finished.load()),
                                 static_cast<long long>(unguarded_race.finished.load())));
    notewrite(error, std::printf(" pair %16s %14s\n", pair_text(guarded_race.pair).text.data(),
                                 pair_text(unguarded_race.pair).text.data()));
}

// What the columns count, and what this run's counts show.
void print_notes(int *error, long reads, const race_run &guarded_race, const race_run &unguarded_race)
{
    notewrite(error, std::printf("\n"
                                 "Each column counts the reads that gave each sum, the exchanges that overlapped\n"
                                 "the reads (during, one under way as they began included), all the writer made\n"
                                 "(swaps), and the pair it left: 90,12 after an odd number of swaps, 12,90 after\n"
                                 "an even one. With the holds a read sees the pair wholly before or after an\n"
                                 "exchange (102). Without them it can catch the pair between the two stores of\n"
                                 "an exchange, holding one value twice, or have an exchange come between its two\n"
                                 "loads and mix two pairs: either way the sum is 24 or 180.\n"));
    for (const race_run *race : {&guarded_race, &unguarded_race}) {
        if (race->during == 0) {
            notewrite(error,
                      std::printf("No exchange overlapped the reads %s: none of them could be torn.\n", race->name));
        }
    }
    const std::int64_t torn = reads - count_of(unguarded_race.tally, whole_sum);
    if (torn == 0 && unguarded_race.during > 0) {
        notewrite(error, std::printf("No torn sum without the holds this time: the scheduler's luck, not safety.\n"));
    }
    const std::int64_t wrong = reads - count_of(guarded_race.tally, whole_sum);
    if (wrong != 0) {
        notewrite(error, std::printf("With the holds, %lld reads did not give 102: the holds failed.\n",
                                     static_cast<long long>(wrong)));
    }
}

// Both races' tallies on stdout; true if everything written arrived.
bool print_tally(long reads, const race_run &guarded_race, const race_run &unguarded_race)
{
    int error = 0;
    notewrite(&error, std::printf("%ld %s of the pair in each race, beside a thread that exchanged it\n", reads,
                                  reads == 1 ? "read" : "reads"));
    print_rows(&error, guarded_race, unguarded_race);
    print_notes(&error, reads, guarded_race, unguarded_race);
    return finishoutput(error);
}

// The help and the table's note give these figures in words.
static_assert(first_value == 12 && second_value == 90 && whole_sum == 102 && low_torn == 24 && high_torn == 180);
static_assert(max_reads == 100'000'000 && default_reads == 100'000);

constexpr const char *help = "Race a reader against a thread that swaps a pair of integers, 12 and 90, and\n"
                             "count the sums that the reader sees. The race runs twice: with the read and\n"
                             "write holds of a reader-writer lock, and with the same loads and stores and\n"
                             "no lock. With the holds every sum is 102. Without them a read can catch the\n"
                             "pair between the two stores of an exchange, holding one value twice, or have\n"
                             "an exchange come between its two loads and mix two pairs: either way the sum\n"
                             "is 24 or 180.\n"
                             "\n"
                             "  READS      how many reads each race makes, 1 to 100000000 (default 100000);\n"
                             "             the counts are 64-bit, and the most reads take a few minutes\n"
                             "  --help     display this help and exit\n"
                             "  --version  output version information and exit\n"
                             "\n"
                             "When stderr is a terminal, it shows how far each race has come.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  every read with the holds gave 102\n"
                             "  1  a read with the holds did not, or a thread call or the output failed\n"
                             "  2  a bad argument\n"
                             "  134  a lock call failed: the process aborts rather than go on unguarded\n"
                             "  141  standard output is a pipe whose reader has left (SIGPIPE)\n";

} // namespace

int main(int argc, char **argv)
{
    const program_command command{.name = "racetally",
                                  .invalid = "invalid number of reads:",
                                  .low = 1,
                                  .high = max_reads,
                                  .fallback = default_reads,
                                  .help = help,
                                  .synopsis = "[READS]"};
    setreporting(command.name, close_progress);
    long reads = 0;
    int status = 0;
    if (!read_command_line(command, argc, argv, &reads, &status)) {
        return status;
    }
    erase_on_stop_signals();

    race_run guarded_race;
    race_run unguarded_race;
    guarded_race.name = "with the holds";
    unguarded_race.name = "without them";
    guarded_race.reads = reads;
    unguarded_race.reads = reads;
    unguarded_race.holds = false;
    if (!run(&guarded_race) || !run(&unguarded_race)) {
        return EXIT_FAILURE;
    }

    if (!print_tally(reads, guarded_race, unguarded_race)) {
        return EXIT_FAILURE;
    }
    // With the holds every read must have given the whole sum.
    return count_of(guarded_race.tally, whole_sum) == reads ? EXIT_SUCCESS : EXIT_FAILURE;
}
