// A program run under every kind: the control's first run, that bounds the
// rest and whose output --same-output holds the others to; its profile; the
// kinds and the control in the seeded shuffle, marked runs again as the
// sweep's windows are; the judgement and its text; and the workload of the
// hottest lock, measured as crossover --workload measures one.

#include "companions/crossover/program_run.hpp"

#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/program_answer.hpp"
#include "companions/crossover/judge/program_profile.hpp"
#include "companions/crossover/measure/program_runs.hpp"
#include "companions/crossover/measure/reader_pool.hpp"
#include "companions/crossover/measure/schedule.hpp"
#include "companions/crossover/show/program_text.hpp"
#include "companions/crossover/show/workload_text.hpp"
#include "companions/crossover/workload_run.hpp"
#include "companions/preload/profile_read.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The control's first run's bound, where --timeout gives none; and the
// default --timeout after it: so many times that run, and at least this.
constexpr std::int64_t first_run_bound_ns = 60'000'000'000;
constexpr std::int64_t least_timeout_ns = 10'000'000'000;
constexpr std::int64_t timeout_times = 10;

// What the runs share: how each is started and judged, and what they measured.
struct program_session {
    program_launch launch;
    const program_settings *program = nullptr;
    std::optional<std::regex> metric;
    std::string control_out; // the control's first stdout, that --same-output holds the others to
    program_data data;
    std::int64_t first_ns = 0; // the time the repetitions' first runs took
    std::int64_t retry_ns = 0; // and their retries: at most as long
};

// A folder of its own for one run's profile, under TMPDIR; "" where none
// could be made.
std::string fresh_folder()
{
    const char *tmp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): no thread runs yet
    std::string folder = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/crossover-profile.XXXXXX";
    return mkdtemp(folder.data()) == nullptr ? std::string() : folder;
}

void remove_folder(const std::string &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The number the first capture of the metric matches in out, if any.
std::optional<double> metric_of(const std::regex &metric, const std::string &out)
{
    std::smatch match;
    if (!std::regex_search(out, match, metric) || !match[1].matched) {
        return std::nullopt;
    }
    const std::string text = match[1].str();
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// One run of the kind, its metric read and its output held to the control's.
program_trial run_trial(program_session *session, std::size_t kind, const std::string &profile)
{
    program_outcome outcome = run_once(session->launch, session->data.kinds[kind], profile);
    program_trial trial = std::move(outcome.trial);
    trial.kind = kind;
    if (session->metric.has_value()) {
        trial.metric = metric_of(*session->metric, outcome.out);
    }
    trial.other_output = session->program->same_output && outcome.out != session->control_out;
    return trial;
}

bool failed_before(const program_data &data, std::size_t kind)
{
    return std::any_of(data.trials.begin(), data.trials.end(), [&data, kind](const program_trial &trial) {
        return trial.kind == kind && fault_of(trial, data.by_metric) != program_fault::none;
    });
}

// One attempt at the cases of a repetition: each kind that has not failed
// before, the control under the profile in a folder of its own. A retry
// is not started once the retries have taken as long as the first runs.
// Which attempt of which repetition.
struct attempt_at {
    long repetition = 0;
    long attempt = 0;
};

std::vector<std::size_t> run_attempt(program_session *session, const std::vector<std::size_t> &cases, attempt_at when)
{
    const long rep = when.repetition;
    const long attempt = when.attempt;
    std::vector<std::size_t> marked;
    for (const std::size_t kind : cases) {
        std::int64_t &spent = attempt == 0 ? session->first_ns : session->retry_ns;
        if (failed_before(session->data, kind) || (attempt > 0 && session->retry_ns >= session->first_ns)) {
            continue;
        }
        const bool profiled = kind == profiled_kind(session->data);
        const std::string folder = profiled ? fresh_folder() : std::string();
        program_trial trial = run_trial(session, kind, folder);
        if (profiled) {
            remove_folder(folder);
        }
        trial.repetition = rep;
        trial.attempt = attempt;
        spent += trial.wall_ns;
        if (fault_of(trial, session->data.by_metric) == program_fault::none && trial_marks(trial) != 0) {
            marked.push_back(kind);
        }
        session->data.trials.push_back(std::move(trial));
    }
    return marked;
}

// The profile run, under the control: its locks, hottest first. False,
// said, where the control failed under it.
bool profile_run(program_session *session, std::vector<profiled_lock> *locks)
{
    const std::string folder = fresh_folder();
    if (folder.empty()) {
        static_cast<void>(std::fprintf(stderr, "%s: no folder for the profile could be made\n", programname()));
        return false;
    }
    const program_trial trial = run_trial(session, profiled_kind(session->data), folder);
    const profile_folder_reading read = read_profiles(folder);
    remove_folder(folder);
    if (fault_of(trial, session->data.by_metric) != program_fault::none) {
        print_control_failed(trial, session->launch.timeout_ns);
        return false;
    }
    for (const std::string &error : read.errors) {
        static_cast<void>(std::fprintf(stderr, "%s: the profile: %s\n", programname(), error.c_str()));
    }
    *locks = hottest_locks(read.records);
    return true;
}

// The workload of the hottest lock, within what this machine can run.
sweep_settings lock_settings(const sweep_settings &settings, const lock_workload &workload)
{
    sweep_settings measured = settings;
    measured.workload = true;
    measured.out = nullptr;
    measured.hold_ns = workload.hold_ns;
    measured.between_ns = workload.between_ns;
    measured.readers = workload.readers;
    measured.writes = {workload.writes};
    measured.writers = workload.writers;
    measured.bytes = {workload_bytes};
    return measured;
}

// The workload of the hottest lock: what it predicts for the kinds no
// program can be given, its command line, and its own text, which ends
// stdout.
bool print_lock_workload(int *error, const sweep_settings &settings, const std::vector<profiled_lock> &locks,
                         const std::vector<int> &places, const char *machine)
{
    if (locks.empty()) {
        return finishoutput(*error);
    }
    lock_workload workload =
        workload_of_lock(locks.front(), static_cast<long>(max_readers), std::max(settings.processors - 2, 1L));
    workload.readers =
        std::min(workload.readers, workload_most_readers(settings.processors, workload.writes, workload.writers));
    const sweep_settings measured = lock_settings(settings, workload);
    const workload_outcome outcome = measure_workload(measured, places);
    if (!outcome.made) {
        static_cast<void>(finishoutput(*error));
        return false;
    }
    print_rewrite(error, outcome.judged, rewrite_kinds(outcome.judged),
                  workload_command(workload, settings.repetitions, settings.seed));
    if (outcome.nothing) {
        return print_nothing_to_judge(machine, measured.writers);
    }
    return print_workload(outcome.data, outcome.result, outcome.judged, measured, machine);
}

// The kinds the preload library of this build serves, the control first.
// The phase-fair kind is Concurrency Kit's lock: a build without it has no
// such kind to serve.
std::vector<const char *> kinds_built()
{
    std::vector<const char *> kinds;
    for (const char *kind : program_kinds) {
        if (APPLE_HAVE_CK != 0 || std::string_view(kind) != "phase-fair") {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

} // namespace

int run_program(const sweep_settings &settings, const program_settings &program, const std::vector<int> &places,
                const char *machine)
{
    program_session session;
    session.program = &program;
    session.launch.library = library_path(APPLE_RWKIND_FROM_BINDIR);
    if (session.launch.library.empty()) {
        static_cast<void>(std::fprintf(stderr, "%s: librwkind.so is neither beside crossover nor at %s from it\n",
                                       programname(), APPLE_RWKIND_FROM_BINDIR));
        return exit_status(answer_ending::failed);
    }
    session.launch.args = program.command;
    const char *preload = std::getenv("LD_PRELOAD"); // NOLINT(concurrency-mt-unsafe): no thread runs yet
    session.launch.user_preload = preload != nullptr ? preload : "";
    session.launch.keep_output = program.metric != nullptr || program.same_output;
    session.launch.timeout_ns = program.timeout_ns.value_or(first_run_bound_ns);
    if (program.metric != nullptr) {
        session.metric.emplace(program.metric, std::regex::extended);
    }
    session.data.kinds = kinds_built();
    session.data.kinds.push_back(program_kinds.front()); // the control, under the profile
    session.data.repetitions = settings.repetitions;
    session.data.by_metric = program.metric != nullptr;
    // The control's first run: the reference of every other's output, and
    // the measure of the default timeout.
    const program_outcome first = run_once(session.launch, program_kinds.front(), "");
    program_trial reference = first.trial;
    reference.metric = session.metric.has_value() ? metric_of(*session.metric, first.out) : std::nullopt;
    if (fault_of(reference, session.data.by_metric) != program_fault::none) {
        print_control_failed(reference, session.launch.timeout_ns);
        return exit_status(answer_ending::failed);
    }
    session.control_out = first.out;
    session.launch.timeout_ns = program.timeout_ns.value_or(
        std::max(least_timeout_ns, timeout_times * std::max<std::int64_t>(first.trial.wall_ns, 0)));
    std::vector<profiled_lock> locks;
    if (!profile_run(&session, &locks)) {
        return exit_status(answer_ending::failed);
    }
    run_repetitions(case_orders(session.data.kinds.size(), settings.repetitions, settings.seed), settings.retries,
                    [&session](const std::vector<std::size_t> &cases, long rep, long attempt) {
                        return run_attempt(&session, cases, {rep, attempt});
                    });
    const program_judgement judged = judge_program(session.data);
    if (judged.control_failed) {
        print_control_failed(judged.kinds.front().first_fault, session.launch.timeout_ns);
        return exit_status(answer_ending::failed);
    }
    int error = 0;
    print_program(&error,
                  {.command = &program.command,
                   .machine = machine,
                   .seed = settings.seed,
                   .metric = program.metric,
                   .timeout_ns = session.launch.timeout_ns},
                  session.data, judged, locks);
    const bool printed = print_lock_workload(&error, settings, locks, places, machine);
    return exit_status(printed ? program_ending(judged) : answer_ending::failed);
}
