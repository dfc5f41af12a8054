#pragma once

// Runs the crossover sweep as a process and reads back what it wrote: the
// checks of its figures (crossover_test) and of its speed (crossover_timing)
// read the same runs the same way.

#include "tests/run_program.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Many short windows: a short window is seldom marked, and with ten of each
// case some are left unmarked for every figure the timing checks judge. The
// checks that hold on any machine take four of each, which a machine with
// four busy loops on every processor still runs well inside the deadline.
constexpr double window_seconds = 0.005;
constexpr int repetitions = 10;
constexpr int brief_repetitions = 4;

using key_type = std::tuple<std::string, long, long>; // kind, hold in ns, readers

struct json_row {
    std::optional<double> rate; // nothing where the JSON has null
    std::optional<double> efficiency;
    long marked = 0;
};

// The JSON library's move checks its own invariant, a call the analyser
// cannot see will not throw.
struct sweep_type {                                // NOLINT(bugprone-exception-escape)
    std::map<key_type, std::vector<double>> rates; // the unmarked windows' reads a second
    std::map<key_type, long> windows;              // every first attempt, marked or not: one a repetition
    std::map<key_type, json_row> rows;
    std::vector<key_type> order; // the first attempts as they ran
    long marked_windows = 0;     // those whose list of marks is not empty
    std::string out;
    std::string json;        // the file as written
    nlohmann::json document; // and as read; discarded where it is not JSON
};

double median(std::vector<double> values);

// The first processor this process may run on.
int first_processor();

// Runs crossover with args, pinned to processor pin if given; its JSON goes
// to a folder of the run's own, removed before this returns.
sweep_type run_sweep(const std::vector<std::string> &args, std::optional<int> pin = std::nullopt);

// A workload's run: how it ended and what it printed, and its JSON,
// discarded where it is not JSON.
struct workload_run { // NOLINT(bugprone-exception-escape): as Sweep
    result_type run;
    nlohmann::json document;
};

// Runs crossover --workload with args, pinned as run_sweep pins it.
workload_run run_workload(const std::vector<std::string> &args, std::optional<int> pin = std::nullopt);

// How many processors this process may run on.
long processors_allowed();

// The sweep the timing checks judge, run once per process: it takes some
// seconds.
const sweep_type &sweep();

// The same with brief_repetitions, for the checks of its figures.
const sweep_type &brief_sweep();

// A figure of the JSON: nothing for null, and a failure for anything but a
// number or null.
std::optional<double> figure_of(const nlohmann::json &value);
