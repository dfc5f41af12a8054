// crossover: when a read hold pays off, for every kind of guard in locks/.
// Readers loop on reads of the pair, each read working for a calibrated time
// inside the read side, and the reads that begin inside a window of wall
// time are counted. Each repetition runs every case (kind, hold, reader
// count) once, in an order shuffled afresh, on reader threads that persist
// from window to window. Each reader's wait to run, and the machine's steal
// time, mark the windows in which the readers did not all run, and a marked
// window is measured again; the analysis (judge/analysis.hpp) takes its
// medians from the unmarked, and no guard at all is the control for every
// row. A model of the machine (judge/model.hpp), from its costs measured
// first, predicts each row and is checked against it.
//
// This file holds main, which drives the run: the options (options.hpp),
// the sweep's run (sweep.hpp), one workload's run (workload_run.hpp), and
// the three rooms below them, each in a folder of its own: measure/ (the
// readers, the machine and its costs), judge/ (the analysis, the model and
// a workload's judgement) and show/ (the tables, the workload's text and
// the JSON).

#include "companions/command_line.hpp"
#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/options.hpp"
#include "companions/crossover/program_run.hpp"
#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/tables.hpp"
#include "companions/crossover/sweep.hpp"
#include "companions/crossover/workload_run.hpp"
#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The machine as the tables and the JSON name it: "15 processors, <name>".
struct machine_line_type {
    std::array<char, 192> text{};
};

machine_line_type machine_line(long processors)
{
    std::array<char, 128> processor{};
    processor_name(processor.data(), processor.size());
    machine_line_type line;
    static_cast<void>(std::snprintf(line.text.data(), line.text.size(), "%ld %s%s%s", processors,
                                    processors == 1 ? "processor" : "processors", processor[0] != '\0' ? ", " : "",
                                    processor.data()));
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    const program_command command{.name = "crossover",
                                  .invalid = "",
                                  .low = 0,
                                  .high = 0,
                                  .fallback = 0,
                                  .help = help(),
                                  .synopsis = "[OPTION]... [--program [OPTION]... -- COMMAND [ARG]...]"};
    setreporting(command.name, nullptr);
    sweep_settings settings;
    // A seed that --seed takes back on every build, 32-bit included.
    settings.seed = (static_cast<std::uint64_t>(monotonic_ns()) ^ static_cast<std::uint64_t>(getpid())) & 0x7fffffffU;
    int status = 0;
    given_options given;
    if (!read_settings(command, argc, argv, &settings, &given, &status)) {
        return status;
    }
    if (settings.out != nullptr && !can_write(settings.out)) {
        return exit_status(answer_ending::bad_argument);
    }

    // As many readers as can run at once here with one processor to spare:
    // the sweep measures locks, not the scheduler.
    const std::vector<int> places = allowed_processors();
    settings.processors = static_cast<long>(places.size());
    const machine_line_type machine = machine_line(settings.processors);
    if (given.program.program) {
        return run_program(settings, given.program, places, machine.text.data());
    }
    if (settings.workload) {
        if (!settle_readers(&settings, given, &status)) {
            return status;
        }
        return run_workload(settings, places, machine.text.data());
    }
    const sweep_run run = run_sweep(new_sweep(settings), settings, places);
    if (!run.made) {
        return exit_status(answer_ending::failed);
    }
    const sweep_data &data = run.data;
    const model_machine &costs = run.machine;

    const analysis result = analyse(data, predicted_rates(predict_rows(data, costs)));
    const sweep_model model = model_sweep(data, result, costs, settings.starving_ok);
    // The tables first, then the file: a file that cannot be written loses
    // nothing that was printed.
    const bool printed = print_tables(data, result, model, costs, settings, machine.text.data());
    const bool written =
        settings.out == nullptr || write_json(data, result, model, costs, settings, machine.text.data());
    return exit_status(printed && written ? answer_ending::done : answer_ending::failed);
}
