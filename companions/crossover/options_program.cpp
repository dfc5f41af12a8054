// A program's own options, --program and what it takes, and the command
// after --.

#include "companions/crossover/options.hpp"

#include "common/units.hpp"

#include <getopt.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

namespace {

void note_program(given_options *given, const char *name)
{
    // Only the first such option is kept, for read_program_command to name: --metric=R --timeout=5
    // without --program is refused over --metric. It cannot be refused here, as --program may
    // still follow.
    if (given->program_only == nullptr) {
        given->program_only = name;
    }
}

// A timeout: a TIME, or a number of seconds alone or then s.
std::int64_t timeout_of(const char *text)
{
    const duration_range range{.low_ns = ns_per_ms, .high_ns = most_timeout_ns, .bare_unit_ns = ns_per_second};
    std::string given(text);
    // The digit before the s tells seconds from a unit: "2.5s" becomes "2.5", a bare number and so
    // seconds, while "2500ms" keeps its ending.
    if (given.size() > 1 && given.back() == 's' && given[given.size() - 2] >= '0' && given[given.size() - 2] <= '9') {
        given.pop_back();
    }
    return duration_ns(given.c_str(), range);
}

// Whether the pattern is one std::regex takes, with a capture to read.
bool metric_valid(const char *pattern)
{
    try {
        const std::regex metric(pattern, std::regex::extended);
        // run_program reads the first capture, so a pattern without a group, as "[0-9]+", is
        // refused although it compiles.
        return metric.mark_count() >= 1;
    } catch (const std::regex_error &) {
        return false;
    }
}

} // namespace

// False means that the option was refused and *status holds the exit status. Any key other than
// the three tested is taken as --same-output, so the caller must pass only a program's keys.
bool read_program_option(int key, const char *value, given_options *given, int *status)
{
    program_settings &program = given->program;
    if (key == program_key) {
        program.program = true;
    } else if (key == metric_key) {
        note_program(given, "--metric");
        if (!metric_valid(value)) {
            *status = refuse("invalid metric:", value,
                             "an extended regular expression with a group, as '([0-9.]+) digests/s'");
            return false;
        }
        // The pointer is kept, not the text, so value must last until run_program compiles it
        // again.
        program.metric = value;
    } else if (key == timeout_key) {
        note_program(given, "--timeout");
        const std::int64_t ns = timeout_of(value);
        // A negative result marks a text that is no duration in range.
        if (ns < 0) {
            std::array<char, 160> valid{};
            static_cast<void>(std::snprintf(valid.data(), valid.size(),
                                            "a number of seconds 0.001 to %lld, as 2.5 or 2.5s, or a TIME, as 2500ms",
                                            static_cast<long long>(most_timeout_ns / ns_per_second)));
            *status = refuse("invalid timeout:", value, valid.data());
            return false;
        }
        program.timeout_ns = ns;
    } else {
        note_program(given, "--same-output");
        program.same_output = true;
    }
    return true;
}

// Call this after getopt_long has read every option, since it relies on optind and on what the
// options noted.
bool read_program_command(int argc, char **argv, sweep_settings *settings, given_options *given, int *status)
{
    program_settings &program = given->program;
    if (!program.program) {
        if (given->program_only != nullptr) {
            *status = refuse("an option of a program's, without --program:", given->program_only);
            return false;
        }
        return true;
    }
    if (settings->workload || given->workload_only != nullptr) {
        *status = refuse("one at a time, --program or a workload's option:",
                         settings->workload ? "--workload" : given->workload_only);
        return false;
    }
    if (settings->out != nullptr) {
        *status = refuse("an option --program does not take:", "--out");
        return false;
    }
    // getopt_long takes the -- that ends the options itself.
    if (optind < 1 || std::strcmp(argv[optind - 1], "--") != 0 || optind >= argc) {
        *status = refuse("a COMMAND to run is needed after", "--");
        return false;
    }
    // For "crossover --program -- ls -l", optind is 3 and the command becomes "ls", "-l".
    program.command.assign(argv + optind, argv + argc);
    // A count that the user gave stands, even one equal to the sweep's default.
    if (!given->repetitions) {
        settings->repetitions = program_repetitions;
    }
    return true;
}
