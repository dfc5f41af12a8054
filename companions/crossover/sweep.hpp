#pragma once

// The sweep: every case (kind, hold, reader count) once a repetition, in an
// order shuffled afresh, on reader threads that persist from window to
// window.

#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/records.hpp"
#include "locks/marks.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The sweep's cases for the settings, with nothing measured yet.
sweepdata newsweep(const Settings &settings);

// The one case of a workload, with nothing measured yet: its point alone,
// with no grid of holds.
sweepdata newworkload(const Settings &settings);

// Runs the sweep on readers pinned to places, the first left to this
// thread, into data's windows and bare loops; and, where machine is given,
// plays the shared line into its lines at each hold and reader count the
// sweep runs, once the holds are calibrated. False where a kind could not
// be set up or taken down; where a kind tore a read or lost a copy, the run
// ends here with the status of a broken kind.
bool runsweep(sweepdata *data, const Settings &settings, const std::vector<int> &places,
              modelmachine *machine = nullptr);
