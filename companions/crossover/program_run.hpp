#pragma once

// A program of the user's, run under every kind the preload library
// serves: its profile first, then every kind and the control in the
// seeded shuffle, judged, printed, and the workload of its hottest lock
// measured beside it.

#include "companions/crossover/options.hpp"
#include "companions/crossover/records.hpp"

#include <vector>

// The status to exit with.
int run_program(const sweep_settings &settings, const program_settings &program, const std::vector<int> &places,
                const char *machine);
