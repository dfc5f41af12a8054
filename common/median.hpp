#pragma once

// The one median and percentile of the project: header-only, so that what
// is built without the locks library (crossover's analysis) takes the same.

#include <algorithm>
#include <cstddef>
#include <span>

// Sorts values and gives their median: for an even number of them the mean
// of the middle two; 0 for none.
template <class item_type> double median_of(std::span<item_type> values)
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

// Of values sorted ascending, the percent-th percentile by nearest rank: the
// least value that at least percent in a hundred of them do not exceed. In
// whole numbers, so that 99 of 100 is the 99th value exactly; 0 for none.
template <class item_type> double percentile_of(std::span<const item_type> sorted, unsigned percent)
{
    if (sorted.empty()) {
        return 0;
    }
    const std::size_t rank = (sorted.size() * percent + 99) / 100;
    return static_cast<double>(sorted[std::max<std::size_t>(rank, 1) - 1]);
}
