#pragma once

// One workload judged: each kind as measured at it, as the model predicted
// it and how far apart the two were, and the answer.

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/answer.hpp"
#include "companions/crossover/model.hpp"

#include <vector>

struct judgement {
    workload at;
    modelcosts costs;
    std::vector<mixrow> rows;            // in the kinds' order, as measured
    std::vector<measured> kinds;         // and as the answer takes them
    std::vector<prediction> predictions; // each kind's
    std::vector<modelcheck> checks;      // and its prediction against its rate
    answer result;
};

// The workload is the sweep's first point: its kinds' rows, their
// predictions on costs, their checks against the control's rate, and the
// answer under asked.
judgement judge(const sweepdata &data, const analysis &result, const modelcosts &costs, const constraints &asked);
