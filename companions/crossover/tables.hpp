#pragma once

// The tables crossover prints on stdout.

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/judgement.hpp"
#include "companions/crossover/model.hpp"
#include "companions/crossover/sweep.hpp"

// The table, each row beside the model's prediction, then the holds as
// measured, the conclusions, and the model against the sweep; false,
// reported, where stdout failed.
bool printtables(const sweepdata &data, const analysis &result, const sweepmodel &model, const modelmachine &costs,
                 const Settings &settings, const char *machine);
