#pragma once

// The sweep: every case (kind, hold, reader count) once a repetition, in an
// order shuffled afresh, on reader threads that persist from window to
// window; and the machine's model, measured before the sweep and completed
// by it, so that what follows only reads it.

#include "companions/crossover/records.hpp"

#include <vector>

// The sweep's cases for the settings, with nothing measured yet.
sweep_data new_sweep(const sweep_settings &settings);

// The one case of a workload, with nothing measured yet: its point alone,
// with no grid of holds.
sweep_data new_workload(const sweep_settings &settings);

// What a run of the sweep measured: its windows and bare loops, and the
// machine's model, complete. made is false where a kind could not be set
// up or taken down.
struct sweep_run {
    sweep_data data;
    model_machine machine;
    bool made = false;
};

// Measures the machine's costs, then runs the sweep of data on readers
// pinned to places, the first left to this thread: the shared line played
// at each hold and reader count the sweep runs, once the holds are
// calibrated, then every case, and from the bare loop's windows the
// readers' own loop. Where a kind tore a read or lost a copy, the run ends
// here with the status of a broken kind.
sweep_run run_sweep(sweep_data data, const sweep_settings &settings, const std::vector<int> &places);
