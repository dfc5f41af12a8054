/*
 * Takes one workload from its settings to an exit status. measure_workload fills an outcome
 * without printing, and run_workload turns that outcome into text, an optional file and the
 * status. Two flags link them: made tells a finished run from a failed one, and nothing marks a
 * finished run that had no case to measure.
 */
#include "companions/crossover/workload_run.hpp"

#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/workload_text.hpp"
#include "companions/crossover/sweep.hpp"

#include <utility>

workload_outcome measure_workload(const sweep_settings &settings, const std::vector<int> &places)
{
    // Only the first entry of settings.bytes is used, and front() needs the list to be non-empty.
    const constraints asked{.most_wait_ns = settings.max_wait_ns,
                            .no_retry = settings.no_retry,
                            .no_copy = settings.no_copy,
                            .bytes = settings.bytes.front(),
                            .starving_ok = settings.starving_ok};
    workload_outcome outcome;
    outcome.data = new_workload(settings);
    if (nothing_to_judge(workload_size(outcome.data))) {
        // Nothing measured: the answer says so, with the workload beside it.
        outcome.judged = judge(outcome.data, analysis{}, model_machine{}, asked);
        // made is set as well, or run_workload would take this early return for a failure and
        // print nothing.
        outcome.nothing = true;
        outcome.made = true;
        return outcome;
    }
    // The data is moved into the run and must be moved back before made is tested, so that even a
    // failed outcome holds what the run returned.
    sweep_run run = run_sweep(std::move(outcome.data), settings, places);
    outcome.data = std::move(run.data);
    if (!run.made) {
        return outcome;
    }
    outcome.result = analyse(outcome.data);
    outcome.judged = judge(outcome.data, outcome.result, run.machine, asked);
    outcome.made = true;
    return outcome;
}

int run_workload(const sweep_settings &settings, const std::vector<int> &places, const char *machine)
{
    const workload_outcome outcome = measure_workload(settings, places);
    const int failed = exit_status(answer_ending::failed);
    if (!outcome.made) {
        return failed;
    }
    // The text first, then the file: a file that cannot be written loses
    // nothing that was printed. Both are tried whatever became of the other.
    const bool printed = outcome.nothing
                             ? print_nothing_to_judge(machine, settings.writers)
                             : print_workload(outcome.data, outcome.result, outcome.judged, settings, machine);
    // With no file asked for, this counts as written, so only a real write can fail the run.
    const bool written =
        settings.out == nullptr || write_workload_json(outcome.data, outcome.result, outcome.judged, settings, machine);
    // A failed output outranks the answer: a judged workload whose file could not be written still
    // exits as failed.
    return !printed || !written ? failed
           : outcome.nothing    ? exit_status(answer_ending::done)
                                : exit_status(outcome.judged.result.result);
}
