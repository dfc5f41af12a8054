// racetally: what a reader sees while another thread swaps the pair, counted.
// The race runs twice on a pair holding 12 and 90: once with the holds
// (swapvec against addvec) and once with the same steps and no lock at all.
// Each read's sum is tallied: a whole pair gives 102, a read between the two
// stores of an exchange gives 180, and a read on both sides of one gives 24.

#include "apple.hpp"
#include "report.hpp"

#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int defaultreads = 100000;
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

// One race: the writer swaps until the reader has made all its reads. Both
// start together, so their work overlaps from the first read.
struct Race {
    number pair{.x = 12, .y = 90, .rwLock = {}};
    bool holds = true;
    int reads = 0;
    std::atomic<int> arrived{0};
    std::atomic<bool> readerdone{false};
    Tally tally;
};

// Each thread spins here until both have arrived, so that both are running,
// not still being woken, when the race begins.
void waitatstart(Race *race)
{
    race->arrived.fetch_add(1);
    while (race->arrived.load() < 2) {
        sched_yield();
    }
}

void *writer(void *arg)
{
    auto *race = static_cast<Race *>(arg);
    waitatstart(race);
    while (!race->readerdone.load(std::memory_order_relaxed)) {
        if (race->holds) {
            swapvec(&race->pair);
        } else {
            swapunguarded(&race->pair);
        }
    }
    return nullptr;
}

void *reader(void *arg)
{
    auto *race = static_cast<Race *>(arg);
    waitatstart(race);
    for (int i = 0; i < race->reads; ++i) {
        tallysum(&race->tally, race->holds ? addvec(&race->pair) : addunguarded(&race->pair));
    }
    race->readerdone.store(true, std::memory_order_relaxed);
    return nullptr;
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
        // The writer waits at the start for a reader that never comes.
        std::_Exit(EXIT_FAILURE);
    }
    // A thread whose join failed may still be using the race on main's stack.
    if (!checkcall("pthread_join", pthread_join(reading, nullptr)) ||
        !checkcall("pthread_join", pthread_join(writing, nullptr))) {
        std::_Exit(EXIT_FAILURE);
    }
    return true;
}

// The number of reads from the one optional argument; 0 if it is not one.
int readsasked(int argc, char **argv)
{
    if (argc == 1) {
        return defaultreads;
    }
    if (argc != 2) {
        return 0;
    }
    const char *text = argv[1];
    const char *end = text + std::strlen(text);
    int reads = 0;
    const auto [stop, error] = std::from_chars(text, end, reads);
    return error == std::errc{} && stop == end && reads > 0 ? reads : 0;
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

} // namespace

int main(int argc, char **argv)
{
    const int reads = readsasked(argc, argv);
    if (reads == 0) {
        static_cast<void>(std::fprintf(stderr,
                                       "usage: %s [READS], READS a whole number from 1 to 2147483647 (default %d)\n",
                                       program_invocation_short_name, defaultreads));
        return 2;
    }

    Race guarded;
    Race unguarded;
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
    const auto print = [&error](int printed) {
        if (error == 0) {
            error = writeerror(printed);
        }
    };
    print(std::printf("%d reads of the pair while another thread swaps it\n", reads));
    print(std::printf("  sum   with the holds   without them\n"));
    for (std::size_t r = 0; r < rows.used; ++r) {
        print(std::printf("%5d %16ld %14ld\n", rows.sums[r], countof(guarded.tally, rows.sums[r]),
                          countof(unguarded.tally, rows.sums[r])));
    }
    if (guarded.tally.others + unguarded.tally.others > 0) {
        print(std::printf("other %16ld %14ld\n", guarded.tally.others, unguarded.tally.others));
    }
    print(std::printf("Each column counts the reads that gave each sum: with the holds a read sees the pair "
                      "wholly before or after an exchange (102), without them it can also see it half "
                      "exchanged (180) or read it across an exchange (24).\n"));
    if (torn == 0) {
        print(std::printf("No torn sum without the holds this time: that was the scheduler's luck, not safety.\n"));
    }
    if (wrong != 0) {
        print(std::printf("With the holds, %ld reads did not give 102: the holds failed.\n", wrong));
    }
    if (!finishoutput(error)) {
        return EXIT_FAILURE;
    }
    return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
