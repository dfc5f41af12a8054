// One workload judged, each kind's record built from its row, its
// prediction and its check; and the sweep's rows and points against the
// model.

#include "companions/crossover/judge/judgement.hpp"

#include <algorithm>
#include <cstddef>

namespace {

// The writers come from the sweep, not from the point, so every point is modelled with the same
// number of them.
workload_model workload_of(const sweep_data &data, const mix_point &point)
{
    return workload_model{.hold_ns = point.hold_ns,
                          .readers = point.readers,
                          .writes = point.writes_per_second,
                          .writers = data.writers,
                          .bytes = point.bytes,
                          .between_ns = point.between_ns};
}

// The control's row at the point, if it has one.
const mix_row *control_mix_row(const sweep_data &data, const analysis &result, std::size_t point)
{
    // The bound on row.kind is tested before data.kinds is indexed by it. The pointer returned is
    // into result.mixed, so it lasts only while that vector is left unchanged.
    const auto found = std::find_if(result.mixed.begin(), result.mixed.end(), [&](const mix_row &row) {
        return row.point == point && row.kind < data.kinds.size() && data.kinds[row.kind].control;
    });
    return found == result.mixed.end() ? nullptr : &*found;
}

// A point without a control row gives default figures, so callers can pass a null row on without
// testing it.
observed observed_of(const mix_row *row)
{
    return row == nullptr
               ? observed{}
               : observed{.rate = row->rate, .writer_share = row->writer_cpu, .retries = row->retries_per_read};
}

// A row past the grid, predicted at the machine's costs there and checked
// against the control's row at the same point; nothing predicted for a kind
// that did not run.
void model_mixed(const sweep_data &data, const mix_row &row, const mix_row *control, const model_machine &machine,
                 prediction *predicted, model_check *check)
{
    // Returning here leaves both outputs as the caller initialised them. Past this, row.point and
    // row.kind index data unchecked, so the row must come from an analysis of the same sweep.
    if (row.status != point_status::ran) {
        return;
    }
    const workload_model at = workload_of(data, data.points[row.point]);
    const kind_info &info = data.kinds[row.kind];
    *predicted = predict(info, at, costs_at(machine, at));
    *check = check_prediction(info, *predicted, observed_of(&row), observed_of(control), at);
}

// A kind's record at the point: its row, its prediction and check, and the
// same figures as the answer takes them.
judged_kind judged_kind_of(const sweep_data &data, const mix_row &row, const mix_row *control,
                           const model_machine &machine)
{
    judged_kind judged{.mixed = row};
    // This has to run before for_answer is built, which copies the terms and the rate out of
    // judged.predicted.
    model_mixed(data, row, control, machine, &judged.predicted, &judged.check);
    // Whether the predicted rate is known decides modelled: without it the answer gives no reason
    // for picking the kind and cannot excuse it when unmeasured.
    judged.for_answer = measured_kind{.info = data.kinds[row.kind],
                                      .median = row.rate,
                                      .least = row.least,
                                      .greatest = row.greatest,
                                      .wait_p99_ns = row.wait_p99_ns,
                                      .wait_longest_ns = row.wait_longest_ns,
                                      .writer_share = row.writer_cpu,
                                      .shortfall = row.shortfall,
                                      .starves = row.starves,
                                      .terms = judged.predicted.terms,
                                      .modelled = judged.predicted.rate.known,
                                      .predicted = judged.predicted.rate,
                                      .wait_writes = row.wait_writes};
    return judged;
}

} // namespace

run_size workload_size(const sweep_data &data)
{
    return {.readers = data.points.empty() ? 1 : data.points.front().readers,
            .processors = data.processors,
            .writers = data.writers};
}

judgement judge(const sweep_data &data, const analysis &result, const model_machine &machine, const constraints &asked)
{
    // A sweep without points has no first one to index; its judgement holds no kinds, and its
    // outcome is the default no_kind.
    return data.points.empty() ? judgement{} : judge_at(data, result, machine, asked, 0);
}

// The point must be below data.points.size(), as nothing here checks it.
judgement judge_at(const sweep_data &data, const analysis &result, const model_machine &machine,
                   const constraints &asked, std::size_t point)
{
    judgement judged;
    judged.at = workload_of(data, data.points[point]);
    judged.costs = costs_at(machine, judged.at);
    const mix_row *control = control_mix_row(data, result, point);
    // Kinds without a row at the point are skipped, so an index into judged.kinds can differ from
    // the one into data.kinds. With three kinds and no row for kind 1, kind 2 is found at
    // judged.kinds[1].
    for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
        const mix_row *row = find_mix_row(result, kind, point);
        if (row != nullptr) {
            judged.kinds.push_back(judged_kind_of(data, *row, control, machine));
        }
    }
    // The readers are this point's own, where workload_size takes the first point's, so one point
    // of a sweep may have nothing to judge while another has.
    answer_judged(&judged, asked,
                  run_size{.readers = judged.at.readers, .processors = data.processors, .writers = data.writers});
    return judged;
}

// Only for_answer is read, so the same judgement can be answered again under other constraints
// without measuring or predicting anew.
void answer_judged(judgement *judged, const constraints &asked, const run_size &size)
{
    std::vector<measured_kind> kinds;
    kinds.reserve(judged->kinds.size());
    for (judged_kind &each : judged->kinds) {
        kinds.push_back(each.for_answer);
        // A kind ranked by an earlier answer but left out of this one would otherwise keep its old
        // place.
        each.place.reset();
    }
    judged->result = answer_for(kinds, asked, size);
    // The ranking lists kinds by place, and this turns it round: a ranking of 2, 0 gives kinds[2]
    // place 0 and kinds[0] place 1, while kinds[1] stays without one.
    for (std::size_t place = 0; place < judged->result.ranking.size(); ++place) {
        judged->kinds[judged->result.ranking[place]].place = place;
    }
}

std::vector<prediction> predict_rows(const sweep_data &data, const model_machine &machine)
{
    // Sized in full beforehand, since row_index and not the loops' order decides where each
    // prediction goes: 2 kinds, 3 holds and 4 reader counts make 24.
    std::vector<prediction> predicted(data.kinds.size() * data.holds.size() * data.reader_counts.size());
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        for (std::size_t count = 0; count < data.reader_counts.size(); ++count) {
            // A grid case is set by its hold and readers alone; the other fields keep
            // workload_model's defaults.
            const workload_model at{.hold_ns = data.holds[hold], .readers = data.reader_counts[count]};
            for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
                predicted[row_index(data, kind, hold, count)] = predict(data.kinds[kind], at, costs_at(machine, at));
            }
        }
    }
    return predicted;
}

std::vector<figure> predicted_rates(const std::vector<prediction> &predicted)
{
    // Unknown rates are kept too, so that each rate has the same index as its prediction.
    std::vector<figure> rates;
    rates.reserve(predicted.size());
    for (const prediction &each : predicted) {
        rates.push_back(each.rate);
    }
    return rates;
}

sweep_model model_sweep(const sweep_data &data, const analysis &result, const model_machine &machine, bool starving_ok)
{
    sweep_model model;
    // Rows of the grid and of the points share this count. One without a known ratio adds to
    // neither total, so within never exceeds checked.
    const auto count = [&model](const model_check &check) {
        if (check.ratio.known) {
            ++model.checked;
            model.within += check.miss ? 0 : 1;
        }
    };
    const std::size_t control = find_kind(data, &kind_info::control);
    for (const kind_row &each : result.rows) {
        const workload_model point{.hold_ns = data.holds[each.hold], .readers = data.reader_counts[each.count]};
        const kind_info &info = data.kinds[each.kind];
        const kind_row *control_row = find_row(result, control, each.hold, each.count);
        const figure control_rate = control_row != nullptr ? control_row->rate : figure{};
        judged_row judged{.figures = each, .predicted = predict(info, point, costs_at(machine, point))};
        // A grid row is checked on its rate alone, where a point's row also brings its writer
        // share and retries.
        judged.check = check_prediction(info, judged.predicted, {.rate = each.rate, .writer_share = {}, .retries = {}},
                                        {.rate = control_rate, .writer_share = {}, .retries = {}}, point);
        count(judged.check);
        model.rows.push_back(judged);
    }
    for (const mix_row &each : result.mixed) {
        judged_mix_row judged{.figures = each};
        model_mixed(data, each, control_mix_row(data, result, each.point), machine, &judged.predicted, &judged.check);
        count(judged.check);
        model.mixed.push_back(judged);
    }
    // Each point's conclusion follows the workload's rule, with no
    // constraint but its record's size and what the user allows.
    for (std::size_t point = 0; point < data.points.size(); ++point) {
        // The size must be passed on, or the default of 8 bytes would keep in a kind that holds at
        // most 16 at a point whose record has 64.
        model.points.push_back(
            judge_at(data, result, machine, {.bytes = data.points[point].bytes, .starving_ok = starving_ok}, point));
    }
    return model;
}
