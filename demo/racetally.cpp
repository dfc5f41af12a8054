// racetally: what a reader sees while another thread swaps the pair, counted.
// The race runs twice on a pair holding 12 and 90: once with the holds
// (swapvec against addvec) and once with the same steps and no lock at all.
// Each read's sum is tallied: a whole pair gives 102, a read between the two
// stores of an exchange gives 180, and a read on both sides of one gives 24.

#include "apple.hpp"
#include "commandline.hpp"
#include "report.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr long defaultreads = 100000;
constexpr std::size_t maxsums = 16; // distinct sums that one tally keeps apart

// The sums seen and how often; a read whose sum finds no free row lands in `others`.
struct Tally {
    std::array<int, maxsums> sums{};
    std::array<long, maxsums> counts{};
    std::size_t used = 0;
    long others = 0;
};

void tallysum(Tally *tally, int sum)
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

long countof(const Tally &tally, int sum)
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
void swapunguarded(number *num)
{
    std::atomic_ref<int> x(num->x);
    std::atomic_ref<int> y(num->y);
    const int temp = x.load(std::memory_order_relaxed);
    x.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
    y.store(temp, std::memory_order_relaxed);
}

int addunguarded(number *num)
{
    const int first = std::atomic_ref<int>(num->x).load(std::memory_order_relaxed);
    const int second = std::atomic_ref<int>(num->y).load(std::memory_order_relaxed);
    return first + second;
}

// One race: the writer swaps until the reader has made all its reads. The
// reader starts once the writer has made its first exchange, so that both are
// running, not still being woken, when the reads begin.
enum Stage { waiting, reading, done };

struct Race {
    const char *name = "";
    number pair{.x = 12, .y = 90, .rwLock = {}};
    bool holds = true;
    long reads = 0;
    std::atomic<bool> swapping{false}; // the writer has made its first exchange
    std::atomic<long> readsdone{0};
    long swapsduring = 0;            // exchanges the writer made while it saw the reader reading
    std::atomic<int> stage{waiting}; // where the reader is
    Tally tally;
};

// The writer counts its exchanges itself, and notes the count when it sees
// the reads begin and end: a count shared on every exchange would slow it.
void *writer(void *arg)
{
    auto *race = static_cast<Race *>(arg);
    long swaps = 0;
    long atstart = -1;
    for (int stage = waiting; stage != done; stage = race->stage.load(std::memory_order_relaxed)) {
        if (stage == reading && atstart < 0) {
            atstart = swaps;
        }
        if (race->holds) {
            swapvec(&race->pair);
        } else {
            swapunguarded(&race->pair);
        }
        if (++swaps == 1) {
            race->swapping.store(true, std::memory_order_relaxed);
        }
    }
    race->swapsduring = atstart < 0 ? 0 : swaps - atstart;
    return nullptr;
}

void *reader(void *arg)
{
    auto *race = static_cast<Race *>(arg);
    while (!race->swapping.load(std::memory_order_relaxed)) {
        sched_yield();
    }
    race->stage.store(reading, std::memory_order_relaxed);
    for (long i = 0; i < race->reads; ++i) {
        tallysum(&race->tally, race->holds ? addvec(&race->pair) : addunguarded(&race->pair));
        if (i % 4096 == 0) {
            race->readsdone.store(i, std::memory_order_relaxed);
        }
    }
    race->stage.store(done, std::memory_order_relaxed);
    return nullptr;
}

// On a terminal, stderr shows how far the race has come, a few times a second,
// on one line that is erased when the race ends; anywhere else, nothing.
void showprogress(const Race &race, long done)
{
    static_cast<void>(std::fprintf(stderr, "\r\033[Kracetally: %s: %ld of %ld reads", race.name, done, race.reads));
}

bool joinreader(pthread_t reading, const Race &race)
{
    if (isatty(STDERR_FILENO) == 0) {
        return checkcall("pthread_join", pthread_join(reading, nullptr));
    }
    showprogress(race, 0);
    int error = ETIMEDOUT;
    while (error == ETIMEDOUT) {
        timespec deadline{};
        static_cast<void>(clock_gettime(CLOCK_REALTIME, &deadline));
        deadline.tv_nsec += 250'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
        error = pthread_timedjoin_np(reading, nullptr, &deadline);
        if (error == ETIMEDOUT) {
            showprogress(race, race.readsdone.load(std::memory_order_relaxed));
        }
    }
    static_cast<void>(std::fprintf(stderr, "\r\033[K"));
    return checkcall("pthread_timedjoin_np", error);
}

// Runs one race to its end; false, with the failure reported, if it could not.
bool run(Race *race)
{
    if (!checkcall("pthread_rwlock_init", pthread_rwlock_init(&race->pair.rwLock, nullptr))) {
        return false;
    }
    pthread_t writing;
    if (!checkcall("pthread_create", pthread_create(&writing, nullptr, writer, race))) {
        return false;
    }
    pthread_t reading;
    if (!checkcall("pthread_create", pthread_create(&reading, nullptr, reader, race))) {
        // The writer swaps until a reader that never comes is done.
        std::_Exit(EXIT_FAILURE);
    }
    // A thread whose join failed may still be using the race on main's stack.
    if (!joinreader(reading, *race) || !checkcall("pthread_join", pthread_join(writing, nullptr))) {
        std::_Exit(EXIT_FAILURE);
    }
    return true;
}

// The rows to print: 24, 102 and 180 always, then any other sum either race saw.
struct Rows {
    std::array<int, 3 + 2 * maxsums> sums{24, 102, 180};
    std::size_t used = 3;
};

void addrows(Rows *rows, const Tally &tally)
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

// The pair as "x,y", for the table.
struct PairText {
    std::array<char, 32> text{};
};

PairText pairtext(const number &pair)
{
    PairText result;
    static_cast<void>(std::snprintf(result.text.data(), result.text.size(), "%d,%d", pair.x, pair.y));
    return result;
}

constexpr const char *help = "Race a reader against a thread that swaps a pair of integers, 12 and 90, and\n"
                             "count the sums that the reader sees. The race runs twice: with the read and\n"
                             "write holds of a reader-writer lock, and with the same loads and stores and\n"
                             "no lock. With the holds every sum is 102; without them a read can also see\n"
                             "the pair half exchanged (180) or read it across an exchange (24).\n"
                             "\n"
                             "  READS      how many reads each race makes, 1 to 2147483647 (default 100000)\n"
                             "  --help     display this help and exit\n"
                             "  --version  output version information and exit\n"
                             "\n"
                             "When stderr is a terminal, it shows how far each race has come.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  every read with the holds gave 102\n"
                             "  1  a read with the holds did not, or a thread call or the output failed\n"
                             "  2  a bad argument\n";

} // namespace

int main(int argc, char **argv)
{
    const Command command{.name = "racetally",
                          .invalid = "invalid number of reads:",
                          .low = 1,
                          .high = 2147483647,
                          .fallback = defaultreads,
                          .help = help,
                          .synopsis = "[READS]"};
    long reads = 0;
    int status = 0;
    if (!readcommandline(command, argc, argv, &reads, &status)) {
        return status;
    }

    Race guarded;
    Race unguarded;
    guarded.name = "with the holds";
    unguarded.name = "without them";
    guarded.reads = reads;
    unguarded.reads = reads;
    unguarded.holds = false;
    if (!run(&guarded) || !run(&unguarded)) {
        return EXIT_FAILURE;
    }

    Rows rows;
    addrows(&rows, guarded.tally);
    addrows(&rows, unguarded.tally);
    const long wrong = reads - countof(guarded.tally, 102);
    const long torn = reads - countof(unguarded.tally, 102);

    int error = 0;
    notewrite(&error, std::printf("%ld reads of the pair while another thread swapped it\n", reads));
    notewrite(&error, std::printf("  sum   with the holds   without them\n"));
    for (std::size_t r = 0; r < rows.used; ++r) {
        notewrite(&error, std::printf("%5d %16ld %14ld\n", rows.sums[r], countof(guarded.tally, rows.sums[r]),
                                      countof(unguarded.tally, rows.sums[r])));
    }
    if (guarded.tally.others + unguarded.tally.others > 0) {
        notewrite(&error, std::printf("other %16ld %14ld\n", guarded.tally.others, unguarded.tally.others));
    }
    notewrite(&error, std::printf("swaps %16ld %14ld\n", guarded.swapsduring, unguarded.swapsduring));
    notewrite(&error, std::printf(" pair %16s %14s\n", pairtext(guarded.pair).text.data(),
                                  pairtext(unguarded.pair).text.data()));
    notewrite(&error, std::printf("\n"
                                  "Each column counts the reads that gave each sum, the exchanges that the writer\n"
                                  "made during them (swaps) and the pair it left. With the holds a read sees the\n"
                                  "pair wholly before or after an exchange (102); without them it can also see\n"
                                  "it half exchanged (180) or read it across an exchange (24).\n"));
    for (const Race *race : {&guarded, &unguarded}) {
        if (race->swapsduring == 0) {
            notewrite(&error, std::printf("No exchange during the reads %s: that column shows nothing.\n", race->name));
        }
    }
    if (torn == 0) {
        notewrite(&error, std::printf("No torn sum without the holds this time: the scheduler's luck, not safety.\n"));
    }
    if (wrong != 0) {
        notewrite(&error, std::printf("With the holds, %ld reads did not give 102: the holds failed.\n", wrong));
    }
    if (!finishoutput(error)) {
        return EXIT_FAILURE;
    }
    return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
