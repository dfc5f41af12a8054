/*
 * Sets the model's predictions beside the measured rates, for one workload or for a whole sweep.
 * Both functions take the same path: build a workload, derive the machine's costs at it, predict
 * each kind, then check the prediction against the measured rate and the control's. The judgement
 * of one workload goes on to an answer under the caller's constraints, while the sweep's ends in a
 * tally of how many checks held. Results are kept in parallel vectors, so the order of appending
 * matters.
 */
#include "companions/crossover/judgement.hpp"

#include <algorithm>
#include <cstddef>

judgement judge(const sweepdata &data, const analysis &result, const modelmachine &machine, const constraints &asked)
{
    judgement judged;
    // With no point there is no workload to judge, and front() below would be undefined; the
    // caller gets a default judgement with empty vectors.
    if (data.points.empty()) {
        return judged;
    }
    const mixpoint &point = data.points.front();
    judged.at = workload{
        .holdns = point.holdns, .readers = point.readers, .writes = point.writespersecond, .bytes = point.bytes};
    judged.costs = costsat(machine, judged.at);
    observed control;
    // The control is looked for in a pass of its own, since its row may come after rows whose
    // checks need it. Without a control row the checks get a default observed.
    for (const mixrow &row : result.mixed) {
        if (row.point == 0) {
            judged.rows.push_back(row);
            if (data.kinds[row.kind].control) {
                control = observed{.rate = row.rate, .writershare = row.writercpu};
            }
        }
    }
    // Each pass appends once to predictions, checks and kinds, so index i means the same kind in
    // all three and in rows.
    for (const mixrow &row : judged.rows) {
        const kindinfo &info = data.kinds[row.kind];
        const prediction predicted = predict(info, judged.at, judged.costs);
        judged.predictions.push_back(predicted);
        judged.checks.push_back(
            checkprediction(info, predicted, {.rate = row.rate, .writershare = row.writercpu}, control, judged.at));
        judged.kinds.push_back(measured{.info = info,
                                        .median = row.rate,
                                        .least = row.least,
                                        .greatest = row.greatest,
                                        .waitp99ns = row.waitp99ns,
                                        .waitlongestns = row.waitlongestns,
                                        .writershare = row.writercpu,
                                        .terms = predicted.terms});
    }
    judged.result = answerfor(judged.kinds, asked, runsize{.readers = point.readers, .processors = data.processors});
    return judged;
}

sweepmodel modelsweep(const sweepdata &data, const analysis &result, const modelmachine &machine)
{
    sweepmodel model;
    // A check without a known ratio counts neither as held nor as missed. Of 10 checks with 2
    // unknown and 1 miss, checked is 8 and within is 7.
    const auto count = [&model](const modelcheck &check) {
        if (check.ratio.known) {
            ++model.checked;
            model.within += check.miss ? 0 : 1;
        }
    };
    const auto control =
        std::find_if(data.kinds.begin(), data.kinds.end(), [](const kindinfo &kind) { return kind.control; });
    // Equals the number of kinds when none is the control; the bounds test below and the
    // comparison in the mixed loop both rely on that value matching no kind.
    const auto controlkind = static_cast<std::size_t>(control - data.kinds.begin());
    for (const row &each : result.rows) {
        // Grid rows set only hold and readers; writes and bytes keep the workload's defaults, and
        // no writer share is passed to the check.
        const workload at{.holdns = data.holds[each.hold], .readers = data.readercounts[each.count]};
        const kindinfo &info = data.kinds[each.kind];
        model.rows.push_back(predict(info, at, costsat(machine, at)));
        // Indexes by position, so result.rows must hold the full grid in the order rowindex
        // counts, with no row left out.
        const figure controlrate = controlkind < data.kinds.size()
                                       ? result.rows[rowindex(data, controlkind, each.hold, each.count)].rate
                                       : figure{};
        model.rowchecks.push_back(checkprediction(info, model.rows.back(), {.rate = each.rate, .writershare = {}},
                                                  {.rate = controlrate, .writershare = {}}, at));
        count(model.rowchecks.back());
    }
    for (const mixrow &each : result.mixed) {
        const mixpoint &point = data.points[each.point];
        const workload at{
            .holdns = point.holdns, .readers = point.readers, .writes = point.writespersecond, .bytes = point.bytes};
        const kindinfo &info = data.kinds[each.kind];
        model.mixed.push_back(predict(info, at, costsat(machine, at)));
        observed controlseen;
        // The control must come from the same point, as its rate changes with the workload. If
        // that point has no control row, controlseen stays at its defaults.
        for (const mixrow &other : result.mixed) {
            if (other.point == each.point && other.kind == controlkind) {
                controlseen = {.rate = other.rate, .writershare = other.writercpu};
            }
        }
        model.mixedchecks.push_back(checkprediction(
            info, model.mixed.back(), {.rate = each.rate, .writershare = each.writercpu}, controlseen, at));
        count(model.mixedchecks.back());
    }
    return model;
}
