#pragma once

// The one median of the project: header-only, so that what is built without
// the locks library (crossover's analysis) takes the same one.

#include <algorithm>
#include <cstddef>
#include <span>

// Sorts values and gives their median: for an even number of them the mean
// of the middle two; 0 for none.
template <class Value> double medianof(std::span<Value> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.empty()) {
        return 0;
    }
    if (values.size() % 2 == 1) {
        return static_cast<double>(values[middle]);
    }
    return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}
