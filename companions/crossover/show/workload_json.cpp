// The JSON of one workload: its settings, the model's costs at it, every
// window, each kind as measured and predicted, and the answer.

#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/json_values.hpp"

#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/show/figure_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace {

// Builds the JSON object for one workload and hands it to write_document with settings.out.
// workload_document is the top: it takes the settings and windows from the sweep, and the model's
// costs from the judgement. It then nests two parts built here, the list of kinds from
// workload_kinds and the answer from the json overload that takes a judgement. The answer refers
// to kinds by their index in judged.kinds, and those indexes are turned into names before they are
// written. Values that may be missing, such as a pick's reason or the longest wait allowed, are
// written as null, so their keys stay present.
const char *outcome_name(answer_outcome result)
{
    // With no default, a compiler that warns of unhandled enumerators points here when an outcome
    // is added. One left without a case would fall through to the return below and be written as
    // "best".
    switch (result) {
    case answer_outcome::best:
        break;
    case answer_outcome::tie:
        return "tie";
    case answer_outcome::no_kind:
        return "none";
    case answer_outcome::too_busy:
        return "too busy";
    case answer_outcome::nothing_to_judge:
        return "nothing to judge";
    }
    return "best";
}

json_document name_list(const std::vector<std::string> &each)
{
    // array() makes an empty list come out as [], where a document made with no value would come
    // out as null.
    json_document list = json_document::array();
    for (const std::string &name : each) {
        list.push_back(name);
    }
    return list;
}

// Kinds keep the order of judged.kinds, not the order of the ranking. Measured figures come from
// for_answer, while the status, the writes and the marked count come from the mixed row.
json_document workload_kinds(const judgement &judged)
{
    json_document kinds = json_document::array();
    for (const judged_kind &judged_one : judged.kinds) {
        const measured_kind &each = judged_one.for_answer;
        const mix_row &row = judged_one.mixed;
        // Each inner pair begins with a string, which is what makes the library read the braces as
        // an object and not as an array of arrays.
        kinds.push_back({{"kind", each.info.name},
                         {"status", status_text(row.status)},
                         {"control", each.info.control},
                         {"reads_per_s", json(each.median)},
                         {"least", json(each.least)},
                         {"greatest", json(each.greatest)},
                         {"wait_p99_ns", json(each.wait_p99_ns)},
                         {"wait_longest_ns", json(each.wait_longest_ns)},
                         {"wait_writes", each.wait_writes},
                         {"writes_planned", json(row.planned)},
                         {"writes_done", json(row.done)},
                         {"writes_short", json(each.shortfall)},
                         {"starves", each.starves},
                         {"writer_cpu", json(each.writer_share)},
                         {"marked", row.marked}});
        // Merges the prediction's keys into the object just pushed, so they sit beside the
        // measured ones and not in an object of their own. A key with the same name as one above
        // would replace its value.
        kinds.back().update(json(judged_one.predicted, judged_one.check));
    }
    return kinds;
}

} // namespace

json_document json(const judgement &judged)
{
    const workload_answer &result = judged.result;
    json_document picks = json_document::array();
    // One entry a pick, so the list is empty where the outcome has none. Both arms of the reason
    // are wrapped in json_document because the conditional needs one type for the text and the
    // null.
    for (const kind_pick &each : result.picks) {
        picks.push_back(
            {{"kind", kind_name(judged, each.kind)},
             {"reason", each.reason.has_value() ? json_document(term_name(*each.reason)) : json_document(nullptr)},
             {"lost_percent", json(each.cost.lost_percent)},
             {"wait_p99_ns", json(each.cost.wait_p99_ns)},
             {"wait_longest_ns", json(each.cost.wait_longest_ns)},
             {"writer_cpu", json(each.cost.writer_share)}});
    }
    // Fastest first, as the judgement ranked them. A ranking of {3, 0} is written as the name of
    // kind 3, then that of kind 0.
    json_document ranking = json_document::array();
    for (const std::size_t kind : result.ranking) {
        ranking.push_back(kind_name(judged, kind));
    }
    // Each unmeasured kind, and the rule that excused it, null for none.
    json_document unmeasured = json_document::array();
    for (const unmeasured_kind &each : result.unmeasured) {
        unmeasured.push_back(
            {{"kind", kind_name(judged, each.kind)},
             {"excused_by", each.excused == excuse::model ? json_document("model") : json_document(nullptr)},
             {"most_reads_per_s", json(each.most_rate)}});
    }
    json_document starving = json_document::array();
    // Each entry is used directly as an index, with no range check, so it must be below
    // judged.kinds.size().
    for (const std::size_t kind : result.starving) {
        const measured_kind &each = judged.kinds[kind].for_answer;
        starving.push_back({{"kind", each.info.name},
                            {"writes_short", json(each.shortfall)},
                            {"wait_longest_ns", json(each.wait_longest_ns)}});
    }
    // The two no_guard keys are the control's flags turned round: control_starves true is written
    // as no_guard_keeps_rate false. left_out has one list a constraint, empty where that
    // constraint removed nothing.
    return {{"outcome", outcome_name(result.result)},
            {"picks", picks},
            {"starving", starving},
            {"no_guard_keeps_rate", !result.control_starves},
            {"no_guard_keeps_max_wait", !result.control_waits_too_long},
            {"max_wait_judged_on_writes", result.fewest_judged_waits.has_value()
                                              ? json_document(*result.fewest_judged_waits)
                                              : json_document(nullptr)},
            {"ranking", ranking},
            {"unmeasured", unmeasured},
            {"best_least", json(result.best_least)},
            {"left_out",
             {{"max_wait", name_list(result.left.waits_too_long)},
              {"no_retry", name_list(result.left.retries)},
              {"no_copy", name_list(result.left.copies)},
              {"bytes", name_list(result.left.does_not_fit)},
              {"starving", name_list(result.left.starves)}}}};
}

nlohmann::ordered_json workload_document(const sweep_data &data, const analysis &result, const judgement &judged,
                                         const sweep_settings &settings, const char *machine)
{
    const workload_model &at = judged.at;
    const model_costs_type &costs = judged.costs;
    // front() on an empty vector is undefined, so a sweep with no points falls back to a default
    // point.
    const mix_point point = data.points.empty() ? mix_point{} : data.points.front();
    // Compares the hold asked for with the hold calibrated; where it gives no verdict, hold_within
    // is written as null and not as false.
    const std::optional<bool> within = hold_within(at.hold_ns, point.calibrated_hold_ns);
    // An ordered_json keeps its keys in the order given here. The top-level too_busy is the
    // analysis's view of the whole run. It can be true while the answer's outcome is still "best"
    // or "tie", a case print_workload also tells apart.
    return {{"machine", machine},
            {"seed", settings.seed},
            {"window_ns", data.window_ns},
            {"repetitions", data.repetitions},
            {"retries", settings.retries},
            {"processors", data.processors},
            {"too_busy", result.too_busy},
            {"workload",
             {{"hold_ns", at.hold_ns},
              {"hold_measured_ns", point.calibrated_hold_ns.has_value() ? json_document(*point.calibrated_hold_ns)
                                                                        : json_document(nullptr)},
              {"hold_within", within.has_value() ? json_document(*within) : json_document(nullptr)},
              {"between_ns", at.between_ns},
              {"readers", at.readers},
              {"writes_per_s", at.writes},
              {"writers", at.writers},
              {"bytes", at.bytes},
              {"max_wait_ns",
               settings.max_wait_ns.has_value() ? json_document(*settings.max_wait_ns) : json_document(nullptr)},
              {"no_retry", settings.no_retry},
              {"no_copy", settings.no_copy},
              {"starving_ok", settings.starving_ok}}},
            {"model_costs",
             {{"transfer_ns", json(costs.transfer_ns)},
              {"atomic_ns", json(costs.atomic_ns)},
              {"barrier_ns", json(costs.barrier_ns)},
              {"wake_ns", json(costs.wake_ns)},
              {"record_read_ns", json(costs.read_ns)},
              {"loop_ns", json(costs.loop_ns)},
              {"shared_exchange_ns", json(costs.exchange_ns)},
              {"shared_add_ns", json(costs.add_ns)}}},
            {"windows", mixed_windows(data)},
            {"kinds", workload_kinds(judged)},
            {"answer", json(judged)}};
}

bool write_workload_json(const sweep_data &data, const analysis &result, const judgement &judged,
                         const sweep_settings &settings, const char *machine)
{
    // The whole document is built in memory before write_document is called, and its result is
    // returned unchanged.
    return write_document(workload_document(data, result, judged, settings, machine), settings.out);
}
