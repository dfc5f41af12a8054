#pragma once

// The sweep's cases, and its checks of what they measured, apart from the
// threads that run them, so that a test works each out on a sweep made up
// by hand.

#include "companions/crossover/measure/reader_pool.hpp"
#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/records.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A hold's ticks, among those calibrated.
inline std::uint64_t turns_of(std::int64_t hold_ns, const std::vector<std::int64_t> &holds,
                              const std::vector<std::uint64_t> &turns)
{
    const auto found = std::find(holds.begin(), holds.end(), hold_ns);
    return found == holds.end() ? 0 : turns[static_cast<std::size_t>(found - holds.begin())];
}

// The case of a slot of the grid or of the points past it, with the
// window's place in the sweep's tables set on the window it will give.
struct slot_case {
    sweep_case work;
    window_record place;
    bool mixed = false;
};

// A case of the grid, by its place in the sweep's tables.
struct grid_case {
    std::size_t kind = 0;
    std::size_t hold = 0;
    std::size_t count = 0;
};

// The grid's cases in the order of their slots: the kind fastest, then the
// reader count, then the hold.
inline std::vector<grid_case> grid_cases(const sweep_data &data)
{
    std::vector<grid_case> cases;
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        for (std::size_t count = 0; count < data.reader_counts.size(); ++count) {
            for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
                cases.push_back({.kind = kind, .hold = hold, .count = count});
            }
        }
    }
    return cases;
}

// The slots are grid's cases, then mixed's (point, kind) pairs. sized_bytes
// are the bytes of the run's sets of sized kinds, in order.
inline slot_case case_of_slot(const sweep_data &data, std::size_t slot, const std::vector<grid_case> &grid,
                              const std::vector<std::pair<std::size_t, std::size_t>> &mixed,
                              const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns,
                              const std::vector<long> &sized_bytes)
{
    slot_case result;
    if (slot >= grid.size()) {
        const auto [point, kind] = mixed[slot - grid.size()];
        const mix_point &at = data.points[point];
        result.work.kind = kind;
        result.work.size = size_index(sized_bytes, at.bytes);
        result.work.readers = at.readers;
        result.work.writes = at.writes_per_second;
        result.work.writers = data.writers;
        result.work.turns = turns_of(at.hold_ns, holds, turns);
        result.work.between_turns = turns_of(at.between_ns, holds, turns);
        result.place.kind = kind;
        result.place.point = point;
        result.mixed = true;
        return result;
    }
    const grid_case &at = grid[slot];
    result.work.kind = at.kind;
    result.work.turns = turns_of(data.holds[at.hold], holds, turns);
    result.work.readers = data.reader_counts[at.count];
    result.place.kind = at.kind;
    result.place.hold = at.hold;
    result.place.count = at.count;
    return result;
}

// The reads of the window that saw parts of two writes.
inline std::uint64_t torn_reads(const window_record &result)
{
    std::uint64_t torn = 0;
    for (const reader_window &reader : result.readers) {
        torn += reader.torn;
    }
    return torn;
}

// Whether the window's reads were as whole as its kind keeps them: every
// one, but under the control, which keeps none, or the bare loop's.
inline bool reads_whole(const sweep_data &data, std::size_t kind, const window_record &result)
{
    return torn_reads(result) == 0 || kind >= data.kinds.size() || data.kinds[kind].control;
}

// Whether a copy-on-write kind, its frees settled, has freed every copy but
// the one it publishes: fewer is a copy leaked, more one freed twice or
// early.
constexpr bool copies_accounted(std::uint64_t published, std::uint64_t freed)
{
    return freed + 1 == published;
}
