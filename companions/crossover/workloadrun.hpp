#pragma once

// One workload, run: the machine's costs measured, the workload's one point
// for every kind, judged, printed and written.

#include "companions/crossover/sweep.hpp"

#include <vector>

// The status where a kind left in kept no unmarked window and may be the
// fastest: a busy machine is said, never answered.
constexpr int toobusystatus = 3;

// The status to exit with: 0 with an answer or nothing to judge, 1 where no
// kind is left or the run or its output failed, toobusystatus where the
// machine was too busy to answer.
int runworkload(const Settings &settings, const std::vector<int> &places, const char *machine);
