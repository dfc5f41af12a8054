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
    if (nothingtojudge(runsize{.readers = settings.readers, .processors = settings.processors})) {
        const sweepdata none = newworkload(settings);
        judgement judged;
        judged.at = workload{.holdns = settings.holdns,
                             .readers = settings.readers,
                             .writes = settings.writes.front(),
                             .bytes = settings.bytes.front()};
        judged.result.result = outcome::nothingtojudge;
        if (settings.out != nullptr && !writeworkloadjson(none, analysis{}, judged, settings, machine)) {
            return EXIT_FAILURE;
        }
        return printnothingtojudge(machine) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    modelmachine machinemodel = modelmachineof(measurecosts(places, costboundns));
    sweepdata data = newworkload(settings);
    if (!runsweep(&data, settings, places, &machinemodel)) {
        return EXIT_FAILURE;
    }
    const analysis result = analyse(data);
    const constraints asked{.mostwaitns = settings.maxwaitns,
                            .noretry = settings.noretry,
                            .nocopy = settings.nocopy,
                            .bytes = settings.bytes.front()};
    const judgement judged = judge(data, result, machinemodel, asked);
    if (settings.out != nullptr && !writeworkloadjson(data, result, judged, settings, machine)) {
        return EXIT_FAILURE;
    }
    if (!printworkload(data, result, judged, settings, machine)) {
        return EXIT_FAILURE;
    }
    return judged.result.result == outcome::nokind ? EXIT_FAILURE : EXIT_SUCCESS;
}
