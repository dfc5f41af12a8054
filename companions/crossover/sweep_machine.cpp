#include "companions/crossover/sweep_machine.hpp"

#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/measure/sweep_cases.hpp"

#include <algorithm>
#include <utility>

std::vector<linecost> playlines(const sweepdata &data, const std::vector<int> &places,
                                const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns)
{
    std::vector<std::pair<std::int64_t, long>> each;
    for (const std::int64_t hold : data.holds) {
        for (const long readers : data.readercounts) {
            each.emplace_back(hold, readers);
        }
    }
    for (const mixpoint &point : data.points) {
        each.emplace_back(point.holdns, point.readers);
    }
    std::vector<linecost> lines;
    for (const auto &[hold, readers] : each) {
        // Copies: a lambda may not name a structured binding in C++20.
        const std::int64_t holdns = hold;
        const long count = readers;
        const bool played = std::any_of(lines.begin(), lines.end(), [&](const linecost &line) {
            return line.holdns == holdns && line.readers == count;
        });
        if (played) {
            continue;
        }
        lineplay play{.readers = readers, .turns = turnsof(hold, holds, turns)};
        const figure exchangens = sharedlinens(places, play);
        play.change = sharedchange::add;
        lines.push_back(
            {.holdns = hold, .readers = readers, .exchangens = exchangens, .addns = sharedlinens(places, play)});
    }
    return lines;
}

modelmachine complete_machine(const machinecosts &costs, std::vector<linecost> lines, const std::vector<double> &bare)
{
    modelmachine machine = modelmachineof(costs);
    machine.lines = std::move(lines);
    const auto pair = std::find_if(machine.reads.begin(), machine.reads.end(),
                                   [](const recordcost &read) { return read.bytes == pair_bytes; });
    machine.loopns = loopnsof(bare, pair == machine.reads.end() ? figure{} : pair->readns);
    return machine;
}
