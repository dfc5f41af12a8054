#pragma once

// The machine's model as the sweep's run completes it: the shared line
// played at each hold and reader count the sweep runs, and the readers' own
// loop from the bare loop's windows, beside the costs measured before the
// sweep. The one place the model is filled in; after it, it is only read.

#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/records.hpp"

#include <cstdint>
#include <vector>

// The shared line at every hold and reader count the sweep runs, each hold
// as the readers spin it, each played once.
std::vector<line_cost> play_lines(const sweep_data &data, const std::vector<int> &places,
                                  const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns);

// The machine's model, complete: its costs as measured before the sweep,
// the shared line as the sweep played it, and the readers' own loop from
// the bare loop's windows.
model_machine complete_machine(const machine_costs &costs, std::vector<line_cost> lines,
                               const std::vector<double> &bare);
