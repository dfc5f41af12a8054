// Each pair operation beside its floor, counted in instructions: run under
// callgrind with --toggle-collect naming one of the loops below, and the count
// divided by `calls`, which the program prints, is what one call executes.
// Unlike a time, the count is the same on every run of the same build.

#include "bench/floor.hpp"
#include "src/ModuleA/apple/include/apple.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>

namespace {

constexpr int calls = 100000;

[[gnu::noinline]] void addvec_loop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(addvec(num));
    }
}

[[gnu::noinline]] void add_floor_loop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(add_floor(num));
    }
}

[[gnu::noinline]] void swapvec_loop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        swapvec(num);
        benchmark::ClobberMemory();
    }
}

[[gnu::noinline]] void swap_floor_loop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        swap_floor(num);
        benchmark::ClobberMemory();
    }
}

} // namespace

int main()
{
    number pair{.x = 12, .y = 90, .rwLock = PTHREAD_RWLOCK_INITIALIZER};
    addvec_loop(&pair);
    add_floor_loop(&pair);
    swapvec_loop(&pair);
    swap_floor_loop(&pair);
    std::printf("%d\n", calls);
    return 0;
}
