#pragma once

// What crossover prints on stdout for a program: its profile and the
// profile's overhead, the kinds ranked, the kinds named for failing, the
// answer with why and its price, and what a rewrite of the hottest lock
// could gain by the workload of it.

#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/judge/program_answer.hpp"
#include "companions/crossover/judge/program_profile.hpp"
#include "companions/crossover/records.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What the text says of the run: the command, the machine, the seed.
struct program_heading {
    const std::vector<std::string> *command = nullptr;
    const char *machine = "";
    std::uint64_t seed = 0;
    const char *metric = nullptr;
    std::int64_t timeout_ns = 0;
};

// The profile, the ranking and the answer, each write's failure kept in
// *error as notewrite keeps it; stdout is flushed, not closed, so that the
// workload's text follows.
void print_program(int *error, const program_heading &heading, const program_data &data,
                   const program_judgement &judged, const std::vector<profiled_lock> &locks);

// The control failed: nothing can be judged. Its stderr's tail goes to stderr.
void print_control_failed(const program_trial &trial, std::int64_t timeout_ns);

// What the workload of the hottest lock predicts for the kinds no program
// can be given, and the workload as a command line, before its own text.
void print_rewrite(int *error, const judgement &workload, const std::vector<rewrite_kind> &kinds,
                   const std::string &command);

// The pieces that decide what the text says, for the tests.

// A length of time up to hours: as duration gives it, and past a second in s.
std::string long_duration(figure ns);

// A figure in the judge's unit: a wall time in seconds, or the metric.
std::string program_value_text(figure value, bool by_metric);

// Why a kind is named, "exited with status 70", "timed out after 10 s".
std::string fault_text(const program_kind_result &kind, std::int64_t timeout_ns);

// The last lines of a stderr, at most lines of them, each indented.
std::string tail_lines(const std::string &err, std::size_t lines);

// The command line of the workload.
std::string workload_command(const lock_workload &workload, long repetitions, std::uint64_t seed);

// The answer's lines: the pick or the tie, with why from the hottest lock
// and the price against the control.
std::string program_answer_text(const program_data &data, const program_judgement &judged,
                                const std::vector<profiled_lock> &locks);
