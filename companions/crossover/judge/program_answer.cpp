// A program's runs judged: each kind's faults, figures and marks; the
// answer, by the workload's own rule; and the kinds a rewrite could use.

#include "companions/crossover/judge/program_answer.hpp"

#include "common/units.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// A run's figure in the judge's unit.
double value_of(const program_trial &trial, bool by_metric)
{
    // A missing metric reads as 0 here, but result_of asks only after fault_of has turned such a
    // run away, so that 0 enters no median.
    return by_metric ? trial.metric.value_or(0) : static_cast<double>(trial.wall_ns) / ns_per_second;
}

// A kind's runs: its first fault, and its unmarked runs' figures.
program_kind_result result_of(const program_data &data, std::size_t kind)
{
    program_kind_result result;
    std::vector<double> values;
    for (const program_trial &trial : data.trials) {
        if (trial.kind != kind) {
            continue;
        }
        // Faults are settled before marks, so a failed run counts in neither runs nor marked.
        const program_fault fault = fault_of(trial, data.by_metric);
        if (fault != program_fault::none) {
            // Only the first fault is kept, with its run, but the kind's good runs are still
            // tallied. A kind may thus have both a fault and a median, and whoever reads the
            // median has to look at the fault too.
            if (result.fault == program_fault::none) {
                result.fault = fault;
                result.first_fault = trial;
            }
            continue;
        }
        // Marked runs count here as well: the figures come from runs less marked.
        ++result.runs;
        if (trial_marks(trial) != 0) {
            ++result.marked;
            continue;
        }
        values.push_back(value_of(trial, data.by_metric));
    }
    result.median = median_figure(values);
    if (!values.empty()) {
        const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
        result.least = {*least, true};
        result.greatest = {*greatest, true};
    }
    return result;
}

// A figure as the answer ranks it, higher better: a wall time as runs a second.
figure score(figure value, bool by_metric)
{
    // A time of 2 s scores 0.5. A time of zero has no reciprocal and gives an unknown score.
    if (by_metric || !value.known) {
        return value;
    }
    return value.value > 0 ? figure{1 / value.value, true} : figure{};
}

// The kinds that did not fail, as the workload's answer takes them; the
// control under the profile is no candidate, and no kind left out.
std::vector<measured_kind> candidates(const program_data &data, const program_judgement &judged,
                                      std::vector<std::size_t> *index)
{
    std::vector<measured_kind> kinds;
    // Stops before the last kind, the profiled control. Adding to kind, not subtracting from the
    // size, keeps an empty list from wrapping round.
    for (std::size_t kind = 0; kind + 1 < data.kinds.size(); ++kind) {
        const program_kind_result &each = judged.kinds[kind];
        if (each.fault != program_fault::none) {
            continue;
        }
        measured_kind measured{.info = kind_info{.name = data.kinds[kind], .control = kind == 0}};
        measured.median = score(each.median, data.by_metric);
        // A time's least is the greatest score.
        measured.least = score(data.by_metric ? each.least : each.greatest, data.by_metric);
        // Times of 2 to 4 s become scores of 0.25 to 0.5, so the ends change places.
        measured.greatest = score(data.by_metric ? each.greatest : each.least, data.by_metric);
        measured.modelled = false;
        kinds.push_back(measured);
        // Left-out kinds shift the positions: with kind 1 failed, kinds 0 and 2 stand at 0 and 1,
        // and index holds 0, 2 to lead back.
        index->push_back(kind);
    }
    return kinds;
}

// The change in percent of the control's median, positive where the kind is better: a time down
// from 4 s to 3 s gives 25, and so does a metric up from 200 to 250. Unknown where the control's
// median is not above zero.
figure gain_of(const program_kind_result &kind, const program_kind_result &control, bool by_metric)
{
    if (!kind.median.known || !control.median.known || control.median.value <= 0) {
        return {};
    }
    const double change = (kind.median.value - control.median.value) / control.median.value;
    return {100 * (by_metric ? change : -change), true};
}

// Whether a's range over the repetitions, as scores, reaches b's.
bool ranges_meet(const program_kind_result &a, const program_kind_result &b, bool by_metric)
{
    const figure a_low = score(by_metric ? a.least : a.greatest, by_metric);
    const figure a_high = score(by_metric ? a.greatest : a.least, by_metric);
    const figure b_low = score(by_metric ? b.least : b.greatest, by_metric);
    const figure b_high = score(by_metric ? b.greatest : b.least, by_metric);
    // Ranges that only touch still meet, and a range with an unknown end meets none.
    return a_low.known && a_high.known && b_low.known && b_high.known && a_low.value <= b_high.value &&
           b_low.value <= a_high.value;
}

// The program's own lock is an answer too: a kind no faster than the
// control is no reason to change it. The control wins where its median is
// the best's or better, with the kinds whose ranges reach its own; it joins
// the tie where its range reaches the best's.
void keep_own_lock(const program_data &data, program_judgement *judged)
{
    // Needs at least one kind, which judge_program makes sure of by returning early.
    const program_kind_result &control = judged->kinds.front();
    if (judged->picks.empty() || control.fault != program_fault::none || !control.median.known) {
        return;
    }
    const program_kind_result &best = judged->kinds[judged->picks.front()];
    const figure control_score = score(control.median, data.by_metric);
    const figure best_score = score(best.median, data.by_metric);
    if (control_score.known && best_score.known && control_score.value >= best_score.value) {
        // The picks are built anew around the control, so an earlier pick whose range does not
        // reach the control's drops out.
        std::vector<std::size_t> picks{0};
        for (const std::size_t kind : judged->ranking) {
            if (ranges_meet(judged->kinds[kind], control, data.by_metric)) {
                picks.push_back(kind);
            }
        }
        judged->picks = picks;
    } else if (ranges_meet(best, control, data.by_metric)) {
        // Added at the end, so that the best stays in front.
        judged->picks.push_back(0);
    } else {
        return;
    }
    judged->result = judged->picks.size() == 1 ? answer_outcome::best : answer_outcome::tie;
}

} // namespace

// The first fault that applies wins: how the run ended, then its exit code, then a missing metric,
// then its output. A run that exits with code 1 and prints no metric is exited, not no_metric.
program_fault fault_of(const program_trial &trial, bool by_metric)
{
    switch (trial.end) {
    case run_end::not_started:
        return program_fault::not_started;
    case run_end::signalled:
        return program_fault::signalled;
    case run_end::timed_out:
        return program_fault::timed_out;
    case run_end::exited:
        break;
    }
    if (trial.code != 0) {
        return program_fault::exited;
    }
    if (by_metric && !trial.metric.has_value()) {
        return program_fault::no_metric;
    }
    return trial.other_output ? program_fault::other_output : program_fault::none;
}

// Puts the run in the form of a single window, its wall time the window's length and each wait a
// reader of its own, so that marks_of judges it as it does a sweep's windows.
unsigned trial_marks(const program_trial &trial)
{
    sweep_data data;
    // At least 1 ns, so that the window never has a length of zero.
    data.window_ns = std::max<std::int64_t>(trial.wall_ns, 1);
    window_record window;
    window.steal_ns = trial.steal_ns;
    for (const std::int64_t wait : trial.waits) {
        window.readers.push_back(reader_window{.wait_ns = wait});
    }
    return marks_of(data, window);
}

program_judgement judge_program(const program_data &data)
{
    program_judgement judged;
    for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
        judged.kinds.push_back(result_of(data, kind));
    }
    // Ends here before front() is called on what may be an empty list; the kinds' own results are
    // still returned.
    if (data.kinds.size() < 2) {
        return judged;
    }
    const program_kind_result &control = judged.kinds.front();
    judged.control_failed = control.fault != program_fault::none;
    for (program_kind_result &each : judged.kinds) {
        each.gain_percent = gain_of(each, control, data.by_metric);
    }
    const program_kind_result &profiled = judged.kinds[profiled_kind(data)];
    if (profiled.median.known && control.median.known && control.median.value > 0) {
        // Positive where the profile costs something: 2 s grown to 2.2 s is 10 percent, as is a
        // metric fallen from 100 to 90.
        const double over = profiled.median.value / control.median.value - 1;
        judged.overhead_percent = {100 * (data.by_metric ? -over : over), true};
    }
    std::vector<std::size_t> index;
    const std::vector<measured_kind> kinds = candidates(data, judged, &index);
    const workload_answer answer =
        answer_for(kinds, constraints{}, run_size{.readers = 2, .processors = 4, .writers = 1});
    judged.result = answer.result;
    for (const std::size_t at : answer.ranking) {
        // The answer numbers the candidates, not the program's kinds, so each position goes back
        // through index.
        judged.ranking.push_back(index[at]);
    }
    for (const kind_pick &pick : answer.picks) {
        judged.picks.push_back(index[pick.kind]);
    }
    for (const unmeasured_kind &each : answer.unmeasured) {
        judged.unmeasured.push_back(index[each.kind]);
    }
    // Runs after the picks are translated, since it looks them up in judged.kinds.
    if (judged.result == answer_outcome::best || judged.result == answer_outcome::tie) {
        keep_own_lock(data, &judged);
    }
    return judged;
}

// A failed control overrides whatever outcome the other kinds reached.
answer_ending program_ending(const program_judgement &judged)
{
    return judged.control_failed ? answer_ending::failed : ending_of(judged.result);
}

std::vector<rewrite_kind> rewrite_kinds(const judgement &workload)
{
    figure reader_first;
    // A pass of its own, since a kind listed before the reader_first one needs its rate too.
    for (const judged_kind &each : workload.kinds) {
        if (each.for_answer.info.reader_first) {
            reader_first = each.predicted.rate;
        }
    }
    std::vector<rewrite_kind> kinds;
    for (std::size_t kind = 0; kind < workload.kinds.size(); ++kind) {
        const kind_info &info = workload.kinds[kind].for_answer.info;
        if (info.control || !(info.retries || info.copies || info.most_bytes > 0)) {
            continue;
        }
        rewrite_kind each{.kind = kind,
                          .predicted = workload.kinds[kind].predicted.rate,
                          .measured = workload.kinds[kind].for_answer.median,
                          .over_reader_first = {}};
        // Prediction over prediction, not measurement: 300 over 200 gives 1.5. Without both, the
        // kind is still listed, its ratio unknown.
        if (each.predicted.known && reader_first.known && reader_first.value > 0) {
            each.over_reader_first = {each.predicted.value / reader_first.value, true};
        }
        kinds.push_back(each);
    }
    return kinds;
}
