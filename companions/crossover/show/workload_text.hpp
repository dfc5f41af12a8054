#pragma once

// What crossover prints on stdout for one workload: the machine's costs,
// the kinds ranked with the model's prediction beside each, and the answer.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/records.hpp"

#include <string>

// False, reported, where stdout failed.
bool print_workload(const sweep_data &data, const analysis &result, const judgement &judged,
                    const sweep_settings &settings, const char *machine);

// The line for one reader on two processors or fewer; false, reported,
// where stdout failed.
bool print_nothing_to_judge(const char *machine, long writers);

// The pieces of the text that decide what it says, for the tests to check
// on figures made up by hand.

// The constraints that leave the kind out, as the table's last column names them.
std::string leavers(const workload_answer &result, const char *name);

// The lines that name the kinds each constraint left out.
std::string left_out_text(const workload_answer &result, const sweep_settings &settings);

// A pick's why and price, each line ended.
std::string price_text(const judgement &judged, const kind_pick &chosen);

// What the writer's waits say beside the answer: the kinds that starve it,
// a rate or wait that no guard could keep, a --max-wait judged on few
// writes; each line ended, or nothing.
std::string writer_text(const judgement &judged, const sweep_settings &settings);

// The answer's first line or lines, for a best or a tie.
std::string pick_text(const judgement &judged);
