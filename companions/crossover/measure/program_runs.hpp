#pragma once

// A program of the user's, run as it is under one of the preload library's
// kinds: started with no shell, its arguments passed as given, watched until
// it ends or its time is up, and what it printed collected.

#include "companions/crossover/records.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What every run of the program is given.
struct program_launch {
    std::vector<std::string> args; // COMMAND ARGS...
    std::string library;           // librwkind.so's path
    std::string user_preload;      // the LD_PRELOAD the user set, kept after the library; "" for none
    std::int64_t timeout_ns = 0;
    bool keep_output = false; // stdout kept, for --metric or --same-output
};

// One run: its trial, the kind and repetition left for the caller to set,
// and its stdout where kept.
struct program_outcome {
    program_trial trial;
    std::string out;
};

// The most of stderr kept, from its end, and of stdout, from its start.
constexpr std::size_t kept_err_bytes = 4096;
constexpr std::size_t kept_out_bytes = 16U << 20U;

// Runs the program once with RWKIND=kind, and RWKIND_PROFILE=profile where
// profile is not "": in a process group of its own, so that a run past its
// time is killed whole, child and grandchildren. Its threads' waits to run
// are polled while it runs.
program_outcome run_once(const program_launch &launch, const char *kind, const std::string &profile);

// Where the library is: beside this program, as in the build tree, or
// where it is installed, relative to the folder this program is in; "" where
// neither has it.
std::string library_path(const char *installed_relative);
