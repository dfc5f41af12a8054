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

[[gnu::noinline]] void addvecloop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(addvec(num));
    }
}

[[gnu::noinline]] void addfloorloop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(addfloor(num));
    }
}

[[gnu::noinline]] void swapvecloop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        swapvec(num);
        benchmark::ClobberMemory();
    }
}

[[gnu::noinline]] void swapfloorloop(number *num)
{
    for (int i = 0; i < calls; ++i) {
        swapfloor(num);
        benchmark::ClobberMemory();
    }
}

} // namespace

int main()
{
    number pair{.x = 12, .y = 90, .rwLock = PTHREAD_RWLOCK_INITIALIZER};
    addvecloop(&pair);
    addfloorloop(&pair);
    swapvecloop(&pair);
    swapfloorloop(&pair);
    std::printf("%d\n", calls);
    return 0;
}
