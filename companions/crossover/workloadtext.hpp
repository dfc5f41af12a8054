#pragma once

// What crossover prints on stdout for one workload: the machine's costs,
// the kinds ranked with the model's prediction beside each, and the answer.

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/judgement.hpp"
#include "companions/crossover/sweep.hpp"

// False, reported, where stdout failed.
bool printworkload(const sweepdata &data, const analysis &result, const judgement &judged, const Settings &settings,
                   const char *machine);

// The line for one reader on two processors or fewer; false, reported,
// where stdout failed.
bool printnothingtojudge(const char *machine, long writers);
