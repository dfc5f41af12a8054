// What the lock costs: each pair operation beside the bare pthread calls it
// makes, and the read hold taken by several threads at once.

#include "bench/floor.hpp"
#include "bench/spread.hpp"
#include "src/ModuleA/apple/include/apple.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

number *shared_pair()
{
    static number pair{.x = 12, .y = 90, .rwLock = PTHREAD_RWLOCK_INITIALIZER};
    return &pair;
}

void BM_addvec(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(addvec(shared_pair()));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_addvec_floor(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(add_floor(shared_pair()));
    }
}

void BM_swapvec(benchmark::State &state)
{
    for (auto _ : state) {
        swapvec(shared_pair());
        benchmark::ClobberMemory();
    }
}

void BM_swapvec_floor(benchmark::State &state)
{
    for (auto _ : state) {
        swap_floor(shared_pair());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_addvec)->Apply(with_spread);
BENCHMARK(BM_addvec_floor)->Apply(with_spread);
BENCHMARK(BM_swapvec)->Apply(with_spread);
BENCHMARK(BM_swapvec_floor)->Apply(with_spread);

// Several readers on one record: the shared holds do not wait for each other,
// but every one of them writes the lock's reader count.
BENCHMARK(BM_addvec)->Name("BM_addvec_readers")->ThreadRange(1, 8)->UseRealTime()->Apply(with_spread);

// The same readers with one more thread swapping the pair all the while.
struct writer_type {
    std::atomic<bool> stop{false};
    std::thread thread;
};

writer_type &writer()
{
    static writer_type instance;
    return instance;
}

void start_writer(const benchmark::State & /*state*/)
{
    writer().stop = false;
    writer().thread = std::thread([] {
        while (!writer().stop.load(std::memory_order_relaxed)) {
            swapvec(shared_pair());
        }
    });
}

void stop_writer(const benchmark::State & /*state*/)
{
    writer().stop = true;
    writer().thread.join();
}

BENCHMARK(BM_addvec)
    ->Name("BM_addvec_readers_with_writer")
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Setup(start_writer)
    ->Teardown(stop_writer)
    ->Apply(with_spread);

// Prints the usual table, then each operation's time over its floor's.
// With repetitions, the median stands for the run.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    ratio_reporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %12s %12s %8s\n", "operation", "time (ns)", "floor (ns)", "ratio");
        for (const char *name : {"addvec", "swapvec"}) {
            const auto time = times_.find(std::string("BM_") + name);
            const auto floor = times_.find(std::string("BM_") + name + "_floor");
            if (time != times_.end() && floor != times_.end() && floor->second > 0) {
                std::printf("%-10s %12.2f %12.2f %8.2f\n", name, time->second, floor->second,
                            time->second / floor->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
