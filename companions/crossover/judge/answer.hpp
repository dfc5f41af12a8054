#pragma once

// One workload's answer: which guard to use, why, and at what price, from the
// kinds measured at it and what the user will not have. Nothing here
// measures or prints, so that the tests check it on figures made up by hand.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/model.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One kind as measured at the workload.
struct measured_kind {
    kind_info info{};
    figure median{};          // its readers' reads a second over the repetitions' unmarked windows
    figure least{};           // the least of them
    figure greatest{};        // and the greatest
    figure wait_p99_ns{};     // the writer's 99th-percentile wait; unknown without writes
    figure wait_longest_ns{}; // and its longest
    figure writer_share{};    // the writer's processor time over the window
    figure shortfall{};       // the share of the planned writes not made
    bool starves = false;     // it starves the writer, as starves_writer says
    model_terms terms{};
    bool modelled = true; // terms holds a prediction; else there is none to give a reason by
    figure predicted{};   // the model's reads a second for it
    // How many waits its writer's two figures rest on.
    std::uint64_t wait_writes = 0;
};

// What the user will not have.
struct constraints {
    std::optional<double> most_wait_ns{}; // the longest 99th-percentile wait allowed, if any
    bool no_retry = false;                // no kind that makes a read again
    bool no_copy = false;                 // no kind that copies the record
    long bytes = 8;                       // the record's size
    bool starving_ok = false;             // a kind that starves the writer may be the answer
};

// How many read, on how many processors.
struct run_size {
    long readers = 1;
    long processors = 1;
    long writers = 1;
};

// The kinds each constraint leaves out, by name, each constraint on its own:
// a kind left out by two is under both. The control is never a candidate,
// so never here.
struct left_out_kind {
    std::vector<std::string> waits_too_long; // a known 99th-percentile wait above the most allowed
    std::vector<std::string> retries;
    std::vector<std::string> copies;
    std::vector<std::string> does_not_fit; // its most_bytes below the record's bytes
    std::vector<std::string> starves;      // it starves the writer, and that is not allowed
};

// What the answer costs against the control.
struct price {
    figure lost_percent; // reads a second lost, in percent of the control's median; below 0 where it gained
    figure wait_p99_ns;
    figure wait_longest_ns;
    figure writer_share;
};

// A kind the answer names, with why it ranks where it does and its price.
struct kind_pick {
    std::size_t kind = 0;             // into the kinds measured
    std::optional<model_term> reason; // the model's largest term, where the kind was modelled
    price cost;
};

enum class answer_outcome {
    best,             // one kind is fastest beyond doubt
    tie,              // the fastest's range overlaps others': any of them will do
    no_kind,          // no kind is left to rank: the program ends with status 1
    too_busy,         // a kind left in is unmeasured and may be the fastest: status 3
    nothing_to_judge, // one reader on one or two processors: it ends with status 0
};

// Why an unmeasured kind could not have won, if anything says so. A marked
// window only understates a kind's rate, so no measurement can: only the
// model, where even miss_factor times its prediction is below the least
// rate of the fastest kind measured.
enum class excuse {
    none,
    model,
};

// A kind left in that kept no unmarked window: never ranked, never beaten.
struct unmeasured_kind {
    std::size_t kind = 0;          // into the kinds measured
    excuse excused = excuse::none; // what says it could not have won
    figure most_rate;              // the most reads a second the model allows it
};

struct workload_answer {
    answer_outcome result = answer_outcome::no_kind;
    std::vector<kind_pick> picks; // the best, or those tied, whose writer waits least first; none otherwise
    left_out_kind left;
    std::vector<std::size_t> ranking;        // the kinds left in, fastest first by median; into the kinds measured
    std::vector<unmeasured_kind> unmeasured; // left in, but with no median known
    figure best_least;                       // the least rate of the ranking's first, that an excuse is below
    std::vector<std::size_t> starving;       // every kind but the control that starves the writer, left out or not
    bool control_starves = false;            // the control's own writer starved: no guard could keep the rate
    bool control_waits_too_long = false;     // the control's own writer waited longer than allowed: nor could any guard
    std::optional<std::uint64_t> fewest_judged_waits; // that a --max-wait judged a kind on; none where none
};

// How a run of crossover ends, each with a status of its own so that a
// script tells them apart. Every status it ends with is set by
// exit_status, but two that shared code sets as every companion does: a
// thread call that fails ends the run at once with 1, and a bad argument
// with 2.
enum class answer_ending {
    done,         // 0: the tables or the answer, or nothing to judge
    failed,       // 1: a thread call failed, or the output could not be written
    bad_argument, // 2: refused before anything is measured
    too_busy,     // 3: a kind left in kept no unmarked window and may be the fastest
    no_kind,      // 4: the constraints leave no kind in
    broken_kind,  // 5: a kind that keeps reads whole let one see parts of two
                  //    writes, or a copy-on-write kind did not free every copy
};
int exit_status(answer_ending end);

// The ending of a workload's answer: done with an answer or nothing to
// judge; too busy where a kind left in kept no unmarked window and may be
// the fastest: a busy machine is said, never answered.
answer_ending ending_of(answer_outcome result);
int exit_status(answer_outcome result);

// With one reader and no processor left for a writer, every guard reads
// alone: there is no difference between them to judge.
bool nothing_to_judge(run_size size);

// A term's name, as the answer gives it.
const char *term_name(model_term term);

// The largest of the terms, the first of those equal in model_terms' order.
model_term largest_term(const model_terms &terms);

// The answer for the kinds measured at one workload, the control among them.
// A kind ties with the fastest where their ranges, least to greatest, share
// a value: a range that only touches the other's end ties too. Those tied
// are picked whose writer waits least at the 99th percentile first, the
// faster first among equals or unknowns. A kind that starves the writer is
// no answer unless asked allows it. A kind left in with no
// median is unmeasured; where one is not excused there is no answer, the
// machine too busy to give one. With one reader on two processors or fewer
// there is nothing to judge, and the answer holds nothing else.
workload_answer answer_for(const std::vector<measured_kind> &kinds, const constraints &asked, const run_size &size);
