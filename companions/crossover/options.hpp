#pragma once

// crossover's command line: its options read into the settings, each
// refusal with what it says is valid (options.cpp), and the help that names
// their limits (options_help.cpp).

#include "companions/command_line.hpp"
#include "companions/crossover/records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The longest window, in ms.
constexpr long max_window_ms = 1000;

// The most rates --writes takes, and sizes --bytes: each is a case for
// every kind.
constexpr std::size_t most_rates = 16;
constexpr std::size_t most_sizes = 16;

// A program's run, with --program: the command and how it is judged.
struct program_settings {
    bool program = false;
    const char *metric = nullptr;           // the pattern whose first capture is the figure; null for wall time
    std::optional<std::int64_t> timeout_ns; // each run's; none for the default, from the control's first run
    bool same_output = false;               // a kind whose stdout is not the control's fails
    std::vector<std::string> command;       // COMMAND ARGS..., after --
};

// A program's repetitions where none are given: it runs once a repetition
// under every kind and twice under the control.
constexpr long program_repetitions = 5;

// The longest --timeout.
constexpr std::int64_t most_timeout_ns = 3'600'000'000'000;

// What the command line gave, besides the settings: what a workload's
// options are checked against once the options are all read.
struct given_options {
    bool writes = false;
    bool bytes = false;
    bool repetitions = false;
    const char *program_only = nullptr; // the first option of a program's own, by name
    program_settings program;
    const char *readers = nullptr;       // as given, to refuse once the processors are known
    const char *workload_only = nullptr; // the first option of a workload's own, by name
};

// The keys of a program's own options, read by options_program.cpp.
enum program_option_key : int {
    program_key = 'P',
    metric_key = 'M',
    timeout_key = 'T',
    same_output_key = 'O',
};

// A program's own option's value into given; false, with the status to
// exit with, where it is refused.
bool read_program_option(int key, const char *value, given_options *given, int *status);

// Once the options are read, from optind on: with --program the command
// after --, and none of a workload's options; without it, none of a
// program's. False, with the status to exit with, where refused.
bool read_program_command(int argc, char **argv, sweep_settings *settings, given_options *given, int *status);

// The help, with the limits and defaults it names from the constants that
// are them.
const char *help();

// Reads the options into settings; false, with the status to exit with,
// where the run must not go on.
bool read_settings(const program_command &command, int argc, char **argv, sweep_settings *settings,
                   given_options *given, int *status);

// A workload's readers once the processors are known: as many as leave
// room where none were given; false, with the status to exit with, where
// more were given than the processors leave room for.
bool settle_readers(sweep_settings *settings, const given_options &given, int *status);

// Whether path can be opened for writing, tried before anything is
// measured, so that a run's output is not lost at its end; refused, with
// the reason, where it cannot. A file there is opened without truncating
// it; one made to try is removed, so that a refusal leaves nothing behind.
bool can_write(const char *path);
