#pragma once

// One workload, run: the machine's costs measured, the workload's one point
// for every kind, judged, printed and written.

#include "companions/crossover/records.hpp"

#include <vector>

// The status to exit with: exit_status's for the answer, or for a failed
// run where the run, the text or the file failed.
int run_workload(const sweep_settings &settings, const std::vector<int> &places, const char *machine);
