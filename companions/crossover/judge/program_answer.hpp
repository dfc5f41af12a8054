#pragma once

// A program's runs judged: which kinds it failed under, each kind's median
// and range over its unmarked runs, the profile's overhead, and the answer,
// reached as a workload's is (answer.hpp). And what the workload of its
// hottest lock predicts for the kinds that no program can be given unchanged.
// Nothing here runs or prints, so that the tests check it by hand.

#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/records.hpp"

#include <cstddef>
#include <string>
#include <vector>

// Why a kind is named and never ranked.
enum class program_fault {
    none,
    exited,       // a status but 0
    signalled,    // killed by a signal
    timed_out,    // past --timeout
    not_started,  // could not be started
    no_metric,    // its stdout did not match --metric
    other_output, // with --same-output, its stdout was not the control's
};

// One kind as its runs show it; figures in the judge's unit: wall time in
// seconds, lower better, or the metric, higher better.
struct program_kind_result {
    program_fault fault = program_fault::none;
    program_trial first_fault; // the first run that failed, where one did
    figure median;
    figure least;
    figure greatest;
    long runs = 0;
    long marked = 0;
    figure gain_percent; // how much better than the control's median, in percent; below 0 where worse
};

struct program_judgement {
    std::vector<program_kind_result> kinds; // as program_data's
    answer_outcome result = answer_outcome::no_kind;
    std::vector<std::size_t> ranking;    // the kinds left in, best first; never the control
    std::vector<std::size_t> picks;      // the best, or every kind tied with it
    std::vector<std::size_t> unmeasured; // left in with every run marked
    figure overhead_percent;     // what the profile costs the control's median, in percent: time more, metric less
    bool control_failed = false; // nothing can be judged
};

// The kind of program_data that is the control under the profile: the last.
inline std::size_t profiled_kind(const program_data &data)
{
    return data.kinds.size() - 1;
}

// The fault of one run, if any.
program_fault fault_of(const program_trial &trial, bool by_metric);

// The marks of one run, as a window's (marks_of): the steal over it, and a
// thread that waited to run for more than most_wait of its wall time.
unsigned trial_marks(const program_trial &trial);

program_judgement judge_program(const program_data &data);

// The ending of a program's judgement: failed where the control failed,
// otherwise as a workload's answer ends.
answer_ending program_ending(const program_judgement &judged);

// A kind of the workload that no program can be given in place of its
// lock: its readers may see a torn or old record. Its rate, predicted and
// measured, against reader-first's, the control's kind for a lock made
// with default attributes.
struct rewrite_kind {
    std::size_t kind = 0; // into the workload's judged kinds
    figure predicted;
    figure measured;
    figure over_reader_first; // predicted over reader-first's predicted
};

std::vector<rewrite_kind> rewrite_kinds(const judgement &workload);
