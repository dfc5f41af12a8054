// When a reader-writer lock pays off: readers that each loop on a hold of a
// given length, under the read hold of a pthread_rwlock_t and, beside it,
// under a pthread_mutex_t doing the same. A read hold that lasts as long as a
// sum of two integers gains nothing from sharing: every hold writes the
// lock's reader count, and that is all the work there is. Longer holds
// overlap, and then the read hold lets the readers work side by side where
// the mutex makes them take turns.
//
// Each figure is the readers' reads per second together. After the usual
// table it prints each figure's efficiency: reads per second
// with N readers over N times one reader's, 1 when the readers do not slow
// each other down at all, 1/N when they take turns.

#include "spread.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The pair and both locks, shared by every reader of a benchmark.
struct Shared {
    int x = 12;
    int y = 90;
    pthread_rwlock_t rwLock = PTHREAD_RWLOCK_INITIALIZER;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

Shared &shared()
{
    static Shared instance;
    return instance;
}

std::int64_t now()
{
    timespec time{};
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &time));
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Work inside the hold for about ns nanoseconds; none at all for 0.
void busy(std::int64_t ns)
{
    if (ns == 0) {
        return;
    }
    const std::int64_t until = now() + ns;
    while (now() < until) {
    }
}

// One kind of hold: taken and let go by the readers' loop.
struct ReadHold {
    static void take(Shared *pair) { pthread_rwlock_rdlock(&pair->rwLock); }
    static void release(Shared *pair) { pthread_rwlock_unlock(&pair->rwLock); }
};

struct MutexHold {
    static void take(Shared *pair) { pthread_mutex_lock(&pair->mutex); }
    static void release(Shared *pair) { pthread_mutex_unlock(&pair->mutex); }
};

// Each iteration runs the readers side by side for one window of wall time
// and counts their reads: reads per second is then the readers' throughput
// together, not a sum of rates measured over times that differ, as per-thread
// timings give when a mutex lets one reader finish before the next begins.
constexpr std::int64_t windowns = 20'000'000;

template <class Hold> void BM_hold(benchmark::State &state)
{
    const std::int64_t hold = state.range(0);
    const auto readers = static_cast<std::size_t>(state.range(1));
    Shared &pair = shared();
    long reads = 0;
    for (auto _ : state) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<bool> stop{false};
        std::atomic<long> done{0};
        std::vector<std::thread> threads;
        threads.reserve(readers);
        for (std::size_t r = 0; r < readers; ++r) {
            threads.emplace_back([&] {
                ++ready;
                while (!go.load()) {
                }
                long mine = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    Hold::take(&pair);
                    benchmark::DoNotOptimize(pair.x + pair.y);
                    busy(hold);
                    Hold::release(&pair);
                    ++mine;
                }
                done += mine;
            });
        }
        while (ready.load() < static_cast<int>(readers)) {
        }
        // The timing thread sleeps through the window, leaving the cores to the readers.
        const std::int64_t start = now();
        go = true;
        std::this_thread::sleep_for(std::chrono::nanoseconds(windowns));
        stop = true;
        const std::int64_t elapsed = now() - start;
        for (auto &thread : threads) {
            thread.join();
        }
        reads += done.load();
        state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    }
    state.SetItemsProcessed(reads);
}

// The hold lengths: the sum alone, then about 100 ns, 1 us, 10 us and 100 us
// of work; and 1, 2, 4 and 8 readers, as many of them as there are cores.
void sweep(benchmark::internal::Benchmark *benchmark)
{
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    for (const int hold : {0, 100, 1000, 10000, 100000}) {
        for (const unsigned readers : {1U, 2U, 4U, 8U}) {
            if (readers <= cores) {
                benchmark->Args({hold, static_cast<int>(readers)});
            }
        }
    }
    benchmark->ArgNames({"hold_ns", "readers"})->UseManualTime()->Apply(withspread);
}

BENCHMARK_TEMPLATE(BM_hold, ReadHold)->Name("BM_readhold")->Apply(sweep);
BENCHMARK_TEMPLATE(BM_hold, MutexHold)->Name("BM_mutexhold")->Apply(sweep);

// Prints the usual table, then reads per second and efficiency for each hold
// and number of readers, under both locks. With repetitions, the median
// stands for the run.
class EfficiencyReporter : public benchmark::ConsoleReporter {
public:
    EfficiencyReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                const auto rate = run.counters.find("items_per_second");
                if (rate != run.counters.end()) {
                    rates_[keyof(run)] = rate->second.value;
                }
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%8s %8s %16s %10s %16s %10s\n", "hold ns", "readers", "read hold /s", "efficiency", "mutex /s",
                    "efficiency");
        for (const auto &[key, rate] : rates_) {
            const auto &[hold, readers, name] = key;
            if (name != "BM_readhold") {
                continue;
            }
            std::printf("%8ld %8d %16.4g %10.2f %16.4g %10.2f\n", hold, readers, rate,
                        efficiency(hold, readers, "BM_readhold"), rateof(hold, readers, "BM_mutexhold"),
                        efficiency(hold, readers, "BM_mutexhold"));
        }
    }

private:
    using Key = std::tuple<long, int, std::string>;

    // "hold_ns:1000/readers:4", with the benchmark's name.
    static Key keyof(const Run &run)
    {
        const std::string &args = run.run_name.args;
        const std::size_t slash = args.find('/');
        const long hold = std::stol(args.substr(args.find(':') + 1, slash));
        const int readers = std::stoi(args.substr(args.find(':', slash) + 1));
        return {hold, readers, run.run_name.function_name};
    }

    [[nodiscard]] double rateof(long hold, int readers, const std::string &name) const
    {
        const auto found = rates_.find({hold, readers, name});
        return found != rates_.end() ? found->second : 0;
    }

    [[nodiscard]] double efficiency(long hold, int readers, const std::string &name) const
    {
        const double one = rateof(hold, 1, name);
        return one > 0 ? rateof(hold, readers, name) / (readers * one) : 0;
    }

    std::map<Key, double> rates_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    EfficiencyReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
