// The analysis's lookups: a kind by its flag, and a row by its key, of the
// grid or past it.

#include "companions/crossover/judge/analysis.hpp"

#include <algorithm>
#include <cstddef>

std::size_t find_kind(const sweep_data &data, bool kind_info::*flag)
{
    // The first flagged kind wins. With none flagged the result is the number of kinds, which a
    // caller must rule out before indexing.
    for (std::size_t i = 0; i < data.kinds.size(); ++i) {
        if (data.kinds[i].*flag) {
            return i;
        }
    }
    return data.kinds.size();
}

std::size_t row_index(const sweep_data &data, std::size_t kind, std::size_t hold, std::size_t count)
{
    // Kinds vary fastest, then reader counts, then holds. With 3 kinds and 4 counts, kind 2 at
    // hold 2 and count 1 is (2 * 4 + 1) * 3 + 2 = 29.
    return (hold * data.reader_counts.size() + count) * data.kinds.size() + kind;
}

const kind_row *find_row(const analysis &result, std::size_t kind, std::size_t hold, std::size_t count)
{
    // Compares the indices stored in the rows, so it works when rows are absent or in another
    // order, where row_index would not. The pointer is into result and lasts only as long as its
    // rows stay put.
    const auto found = std::find_if(result.rows.begin(), result.rows.end(), [&](const kind_row &each) {
        return each.kind == kind && each.hold == hold && each.count == count;
    });
    return found == result.rows.end() ? nullptr : &*found;
}

const mix_row *find_mix_row(const analysis &result, std::size_t kind, std::size_t point)
{
    const auto found = std::find_if(result.mixed.begin(), result.mixed.end(),
                                    [&](const mix_row &each) { return each.kind == kind && each.point == point; });
    return found == result.mixed.end() ? nullptr : &*found;
}
