#pragma once

// crossover's command line: its options read into the settings, each
// refusal with what it says is valid (options.cpp), and the help that names
// their limits (options_help.cpp).

#include "companions/command_line.hpp"
#include "companions/crossover/records.hpp"

#include <cstddef>

// The longest window, in ms.
constexpr long max_window_ms = 1000;

// The most rates --writes takes, and sizes --bytes: each is a case for
// every kind.
constexpr std::size_t most_rates = 16;
constexpr std::size_t most_sizes = 16;

// What the command line gave, besides the settings: what a workload's
// options are checked against once the options are all read.
struct given_options {
    bool writes = false;
    bool bytes = false;
    const char *readers = nullptr;       // as given, to refuse once the processors are known
    const char *workload_only = nullptr; // the first option of a workload's own, by name
};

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
