#include "companions/crossover/judgement.hpp"

#include <cstddef>

judgement judge(const sweepdata &data, const analysis &result, const modelcosts &costs, const constraints &asked)
{
    judgement judged;
    judged.costs = costs;
    if (data.points.empty()) {
        return judged;
    }
    const mixpoint &point = data.points.front();
    judged.at = workload{
        .holdns = point.holdns, .readers = point.readers, .writes = point.writespersecond, .bytes = point.bytes};
    observed control;
    for (const mixrow &row : result.mixed) {
        if (row.point == 0) {
            judged.rows.push_back(row);
            if (data.kinds[row.kind].control) {
                control = observed{.rate = row.rate, .writershare = row.writercpu};
            }
        }
    }
    for (const mixrow &row : judged.rows) {
        const kindinfo &info = data.kinds[row.kind];
        const prediction predicted = predict(info, judged.at, costs);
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
