/*
 * Gathers the loads to measure on a shared line, times each one, and joins the timings to costs
 * measured earlier. Neither function keeps state, so the caller carries the list from play_lines
 * to complete_machine.
 */
#include "companions/crossover/sweep_machine.hpp"

#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/measure/sweep_cases.hpp"

#include <algorithm>
#include <utility>

std::vector<line_cost> play_lines(const sweep_data &data, const std::vector<int> &places,
                                  const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns)
{
    std::vector<line_cost> each;
    for (const std::int64_t hold : data.holds) {
        for (const long readers : data.reader_counts) {
            each.push_back({.hold_ns = hold, .readers = readers, .between_ns = 0, .exchange_ns = {}, .add_ns = {}});
        }
    }
    // A point brings its own between_ns, where the grid's entries have 0.
    for (const mix_point &point : data.points) {
        each.push_back({.hold_ns = point.hold_ns,
                        .readers = point.readers,
                        .between_ns = point.between_ns,
                        .exchange_ns = {},
                        .add_ns = {}});
    }
    std::vector<line_cost> lines;
    for (line_cost &line : each) {
        // A load counts as played only if all three values match. Holds 100 and 200 with reader
        // counts 1 and 4 give four loads; a point of 100, 4 and between_ns 0 is then skipped, but
        // with between_ns 50 it is a fifth.
        const bool played = std::any_of(lines.begin(), lines.end(), [&line](const line_cost &other) {
            return other.hold_ns == line.hold_ns && other.readers == line.readers &&
                   other.between_ns == line.between_ns;
        });
        if (played) {
            continue;
        }
        line_play play{.readers = line.readers,
                       .turns = turns_of(line.hold_ns, holds, turns),
                       .between_turns = turns_of(line.between_ns, holds, turns)};
        // Both plays use the same readers and turns, so the two figures differ only by the change
        // made to the line.
        line.exchange_ns = shared_line_ns(places, play);
        play.change = shared_change::add;
        line.add_ns = shared_line_ns(places, play);
        lines.push_back(line);
    }
    return lines;
}

model_machine complete_machine(const machine_costs &costs, std::vector<line_cost> lines,
                               const std::vector<double> &bare)
{
    model_machine machine = model_machine_of(costs);
    machine.lines = std::move(lines);
    // The list may hold no read of pair_bytes; an empty figure then stands in, as the end iterator
    // must not be dereferenced.
    const auto pair = std::find_if(machine.reads.begin(), machine.reads.end(),
                                   [](const record_cost &read) { return read.bytes == pair_bytes; });
    machine.loop_ns = loop_ns_of(bare, pair == machine.reads.end() ? figure{} : pair->read_ns);
    return machine;
}
