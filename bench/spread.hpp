#pragma once

// With repetitions, the least and the greatest of them beside the median:
// the spread that a table of medians gives with each figure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline double least(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

inline double greatest(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

inline void with_spread(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ComputeStatistics("min", least)->ComputeStatistics("max", greatest);
}
