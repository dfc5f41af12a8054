#pragma once

// The JSON that crossover writes with --out.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/records.hpp"

#include <nlohmann/json.hpp>

// Every window in the order it ran, every row, the holds as measured and the
// conclusions, to settings.out: one window or row to a line. False, reported,
// where the file could not be written.
bool write_json(const sweep_data &data, const analysis &result, const sweep_model &model, const model_machine &costs,
                const sweep_settings &settings, const char *machine);

// One workload: its settings, the model's costs, every window, each kind as
// measured and predicted, and the answer, to settings.out. False, reported,
// where the file could not be written.
bool write_workload_json(const sweep_data &data, const analysis &result, const judgement &judged,
                         const sweep_settings &settings, const char *machine);

// What write_workload_json writes, as a document.
nlohmann::ordered_json workload_document(const sweep_data &data, const analysis &result, const judgement &judged,
                                         const sweep_settings &settings, const char *machine);
