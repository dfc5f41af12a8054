#pragma once

// The tables crossover prints on stdout.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/records.hpp"

// The table, each row beside the model's prediction, then the holds as
// measured, the conclusions, and the model against the sweep; false,
// reported, where stdout failed.
bool print_tables(const sweep_data &data, const analysis &result, const sweep_model &model, const model_machine &costs,
                  const sweep_settings &settings, const char *machine);
