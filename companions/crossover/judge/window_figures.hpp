#pragma once

// What the analysis's two tables, the grid's and the points' past it, read
// their figures with: a figure from a value, a ratio, a range and a median
// of values, a window's reads a second, and one table's windows by
// repetition and case with their marks.

#include "common/median.hpp"
#include "common/units.hpp"
#include "companions/crossover/judge/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

// No kind, or no case: an index past every one.
inline constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

inline figure known(double value)
{
    return std::isfinite(value) ? figure{value, true} : figure{};
}

// a / b, known when both are and b is above 0.
inline figure ratio(figure a, figure b)
{
    return a.known && b.known && b.value > 0 ? known(a.value / b.value) : figure{};
}

inline figure_range range_of(const std::vector<double> &values)
{
    figure_range result;
    if (values.empty()) {
        return result;
    }
    result.least = known(*std::min_element(values.begin(), values.end()));
    result.greatest = known(*std::max_element(values.begin(), values.end()));
    result.from = static_cast<long>(values.size());
    return result;
}

inline double window_seconds(const sweep_data &data)
{
    return static_cast<double>(data.window_ns) / static_cast<double>(ns_per_second);
}

// A window's reads a second, all readers together.
inline figure read_rate(const sweep_data &data, const window_record &win)
{
    double reads = 0;
    for (const reader_window &each : win.readers) {
        reads += static_cast<double>(each.reads);
    }
    return known(reads / window_seconds(data));
}

// One table's windows by repetition and case, and their marks: a window
// that names no case of the table, or none that ran, is missing.
class window_set {
public:
    template <class case_of_type>
    window_set(const sweep_data &data, const std::vector<window_record> &all, std::size_t cases, case_of_type case_of)
        : repetitions_(std::max(data.repetitions, 0L)), cases_(cases),
          by_repetition_(static_cast<std::size_t>(repetitions_) * cases_, nullptr),
          marks_(static_cast<std::size_t>(repetitions_) * cases_, 0U)
    {
        for (const window_record &win : all) {
            const std::size_t at = case_of(win);
            if (win.repetition < 0 || win.repetition >= repetitions_ || at >= cases_) {
                continue;
            }
            // A retry stands for a marked window, never for an unmarked one.
            const std::size_t where = slot(win.repetition, at);
            if (by_repetition_[where] != nullptr && marks_[where] == 0) {
                continue;
            }
            by_repetition_[where] = &win;
            marks_[where] = marks_of(data, win);
        }
    }

    // The case's window in the repetition if it ran unmarked, else nullptr.
    [[nodiscard]] const window_record *unmarked(long repetition, std::size_t at) const
    {
        if (repetition < 0 || repetition >= repetitions_ || at >= cases_) {
            return nullptr;
        }
        return marks_[slot(repetition, at)] == 0 ? by_repetition_[slot(repetition, at)] : nullptr;
    }

private:
    [[nodiscard]] std::size_t slot(long repetition, std::size_t at) const
    {
        return static_cast<std::size_t>(repetition) * cases_ + at;
    }

    long repetitions_;
    std::size_t cases_;
    std::vector<const window_record *> by_repetition_;
    std::vector<unsigned> marks_;
};

// The rows of the points past the grid, by point then kind, each with its
// rate over no guard's at the point.
std::vector<mix_row> mix_rows_of(const sweep_data &data, std::size_t control);
