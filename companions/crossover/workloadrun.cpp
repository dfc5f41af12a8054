/*
 * Runs one workload in a single pass, from constraints to exit status, leaving at the first step
 * that fails. The case data and the machine's model are locals that runsweep receives by pointer,
 * so analyse and judge must come after it.
 */
#include "companions/crossover/workloadrun.hpp"

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/answer.hpp"
#include "companions/crossover/json.hpp"
#include "companions/crossover/judgement.hpp"
#include "companions/crossover/machinecosts.hpp"
#include "companions/crossover/model.hpp"
#include "companions/crossover/workloadtext.hpp"

#include <cstdlib>

int runworkload(const Settings &settings, const std::vector<int> &places, const char *machine)
{
    // front() needs at least one entry in settings.bytes; later entries are not judged.
    const constraints asked{.mostwaitns = settings.maxwaitns,
                            .noretry = settings.noretry,
                            .nocopy = settings.nocopy,
                            .bytes = settings.bytes.front()};
    sweepdata data = newworkload(settings);
    if (nothingtojudge(workload_size(data))) {
        // Nothing measured: the answer says so, with the workload beside it.
        const judgement judged = judge(data, analysis{}, modelmachine{}, asked);
        // The file comes before the text here, so a failed write returns with nothing printed by
        // this function.
        if (settings.out != nullptr && !writeworkloadjson(data, analysis{}, judged, settings, machine)) {
            return EXIT_FAILURE;
        }
        return printnothingtojudge(machine) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // Costs are measured only once there is something to judge, which spares the early return that
    // work.
    modelmachine machinemodel = modelmachineof(measurecosts(places, costboundns));
    if (!runsweep(&data, settings, places, &machinemodel)) {
        return EXIT_FAILURE;
    }
    const analysis result = analyse(data);
    const judgement judged = judge(data, result, machinemodel, asked);
    if (settings.out != nullptr && !writeworkloadjson(data, result, judged, settings, machine)) {
        return EXIT_FAILURE;
    }
    if (!printworkload(data, result, judged, settings, machine)) {
        return EXIT_FAILURE;
    }
    // Reached only when all output succeeded, so the status speaks for the answer alone.
    return exit_status(judged.result.result);
}
