#pragma once

// The JSON that crossover writes with --out.

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/sweep.hpp"

// Every window in the order it ran, every row, the holds as measured and the
// conclusions, to settings.out: one window or row to a line. False, reported,
// where the file could not be written.
bool writejson(const sweepdata &data, const analysis &result, const Settings &settings, const char *machine);
