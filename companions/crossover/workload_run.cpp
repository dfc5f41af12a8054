#include "companions/crossover/workload_run.hpp"

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/workload_text.hpp"
#include "companions/crossover/sweep.hpp"

#include <utility>

int run_workload(const sweep_settings &settings, const std::vector<int> &places, const char *machine)
{
    const constraints asked{.most_wait_ns = settings.max_wait_ns,
                            .no_retry = settings.no_retry,
                            .no_copy = settings.no_copy,
                            .bytes = settings.bytes.front(),
                            .starving_ok = settings.starving_ok};
    sweep_data data = new_workload(settings);
    const int failed = exit_status(answer_ending::failed);
    // The text first, then the file: a file that cannot be written loses
    // nothing that was printed. Both are tried whatever became of the other.
    if (nothing_to_judge(workload_size(data))) {
        // Nothing measured: the answer says so, with the workload beside it.
        const judgement judged = judge(data, analysis{}, model_machine{}, asked);
        const bool printed = print_nothing_to_judge(machine, settings.writers);
        const bool written =
            settings.out == nullptr || write_workload_json(data, analysis{}, judged, settings, machine);
        return printed && written ? exit_status(answer_ending::done) : failed;
    }
    const sweep_run run = run_sweep(std::move(data), settings, places);
    if (!run.made) {
        return failed;
    }
    const analysis result = analyse(run.data);
    const judgement judged = judge(run.data, result, run.machine, asked);
    const bool printed = print_workload(run.data, result, judged, settings, machine);
    const bool written = settings.out == nullptr || write_workload_json(run.data, result, judged, settings, machine);
    return printed && written ? exit_status(judged.result.result) : failed;
}
