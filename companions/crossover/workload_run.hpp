#pragma once

// One workload, run: the machine's costs measured, the workload's one point
// for every kind, judged, printed and written.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/records.hpp"

#include <vector>

// One workload measured and judged, not yet printed. made is false where
// the run failed; nothing to judge where one reader has nothing beside it.
struct workload_outcome {
    sweep_data data;
    analysis result;
    judgement judged;
    bool made = false;
    bool nothing = false;
};

workload_outcome measure_workload(const sweep_settings &settings, const std::vector<int> &places);

// The status to exit with: exit_status's for the answer, or for a failed
// run where the run, the text or the file failed.
int run_workload(const sweep_settings &settings, const std::vector<int> &places, const char *machine);
