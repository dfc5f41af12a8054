#include "companions/crossover/sweep_machine.hpp"

#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/measure/sweep_cases.hpp"

#include <algorithm>
#include <utility>

std::vector<line_cost> play_lines(const sweep_data &data, const std::vector<int> &places,
                                  const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns)
{
    std::vector<std::pair<std::int64_t, long>> each;
    for (const std::int64_t hold : data.holds) {
        for (const long readers : data.reader_counts) {
            each.emplace_back(hold, readers);
        }
    }
    for (const mix_point &point : data.points) {
        each.emplace_back(point.hold_ns, point.readers);
    }
    std::vector<line_cost> lines;
    for (const auto &[hold, readers] : each) {
        // Copies: a lambda may not name a structured binding in C++20.
        const std::int64_t hold_ns = hold;
        const long count = readers;
        const bool played = std::any_of(lines.begin(), lines.end(), [&](const line_cost &line) {
            return line.hold_ns == hold_ns && line.readers == count;
        });
        if (played) {
            continue;
        }
        line_play play{.readers = readers, .turns = turns_of(hold, holds, turns)};
        const figure exchange_ns = shared_line_ns(places, play);
        play.change = shared_change::add;
        lines.push_back(
            {.hold_ns = hold, .readers = readers, .exchange_ns = exchange_ns, .add_ns = shared_line_ns(places, play)});
    }
    return lines;
}

model_machine complete_machine(const machine_costs &costs, std::vector<line_cost> lines,
                               const std::vector<double> &bare)
{
    model_machine machine = model_machine_of(costs);
    machine.lines = std::move(lines);
    const auto pair = std::find_if(machine.reads.begin(), machine.reads.end(),
                                   [](const record_cost &read) { return read.bytes == pair_bytes; });
    machine.loop_ns = loop_ns_of(bare, pair == machine.reads.end() ? figure{} : pair->read_ns);
    return machine;
}
