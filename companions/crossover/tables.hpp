#pragma once

// The tables crossover prints on stdout.

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/sweep.hpp"

// The table, then the holds as measured, the conclusions, and the rule
// checked against the sweep; false, reported, where stdout failed.
bool printtables(const sweepdata &data, const analysis &result, const Settings &settings, const char *machine);
