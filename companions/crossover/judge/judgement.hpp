#pragma once

// One workload judged: a record for each kind, as measured at it, as the
// model predicted it, how far apart the two were and its place in the
// answer; and the answer. Also the sweep against the model, each of its
// points judged as a workload is.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/model.hpp"

#include <cstddef>
#include <optional>
#include <vector>

// One kind judged at the workload.
struct judged_kind {
    mix_row mixed{};                    // its row, as the analysis measured it
    measured_kind for_answer{};         // the same figures as the answer takes them
    prediction predicted{};             // the model's, at the machine's costs there
    model_check check{};                // the prediction against the rate measured
    std::optional<std::size_t> place{}; // in the answer's ranking, from 0; none where not ranked
};

struct judgement {
    workload_model at;
    model_costs_type costs;
    std::vector<judged_kind> kinds; // in the kinds' order: the answer's indices are into it
    workload_answer result;
};

// The name of the judged kind at that index.
inline const char *kind_name(const judgement &judged, std::size_t kind)
{
    return judged.kinds[kind].for_answer.info.name;
}

// The answer for the judged kinds under asked, each kind's place in its
// ranking set beside it.
void answer_judged(judgement *judged, const constraints &asked, const run_size &size);

// The size of the workload, the sweep's first point, that decides whether
// there is anything to judge: the run and the answer take the same.
run_size workload_size(const sweep_data &data);

// The workload is the sweep's first point: its kinds' rows, their
// predictions on the machine's costs at it, their checks against the
// control's, and the answer under asked.
judgement judge(const sweep_data &data, const analysis &result, const model_machine &machine, const constraints &asked);

// One point past the grid judged as judge judges the first.
judgement judge_at(const sweep_data &data, const analysis &result, const model_machine &machine,
                   const constraints &asked, std::size_t point);

// A row of the grid, and one of the points past it, with the model's
// prediction at its case and that prediction against the row's rate.
struct judged_row {
    kind_row figures{};
    prediction predicted{};
    model_check check{};
};

struct judged_mix_row {
    mix_row figures{};
    prediction predicted{};
    model_check check{};
};

// The sweep against the model: each row of the grid and of the points past
// it, predicted and checked against the control at the same case; and each
// point judged as a workload is.
struct sweep_model {
    std::vector<judged_row> rows;      // as analysis::rows
    std::vector<judged_mix_row> mixed; // as analysis::mixed
    long checked = 0;                  // rows with a rate both measured and predicted
    long within = 0;                   // and of them, within miss_factor of each other
    std::vector<judgement> points;     // as data's points
};

// Every row of the grid as the model predicts it at the machine's costs
// there, by row_index; and their rates alone, as analyse takes them.
std::vector<prediction> predict_rows(const sweep_data &data, const model_machine &machine);
std::vector<figure> predicted_rates(const std::vector<prediction> &predicted);

sweep_model model_sweep(const sweep_data &data, const analysis &result, const model_machine &machine,
                        bool starving_ok = false);
