#pragma once

// A model of the machine: each kind's reads a second at a workload,
// predicted from the machine's costs and what the kind's read takes
// (read_steps), term by term, and the prediction checked against what was
// measured. Nothing here measures, so that the tests check it on costs
// made up by hand.

#include "companions/crossover/judge/analysis.hpp"

#include <cstdint>
#include <vector>

// The model's time of a read, in ns, for all the readers together (one over
// their reads a second), term by term.
struct model_terms {
    double transfer_ns = 0; // the guard's own steps: a shared cache line's transfer on every read, foremost
    double hold_ns = 0;     // the work inside the hold
    double writer_ns = 0;   // the writer's share: reads held out while it writes
    double copy_ns = 0;     // reading or making a copy of the record
    double retry_ns = 0;    // reads made again, having overlapped a write
    double between_ns = 0;  // the readers' work outside the hold, that no other reader waits for
};

// A term of the model, in model_terms' order; steps is transfer's name for a
// kind whose reads write no line that other readers read.
enum class model_term { transfer, hold, writer, copy, retry, between, steps };

// The name of the guard's own steps for the kind: a shared line's transfer
// only where its reads write one.
model_term steps_term(const kind_info &kind);

// Whether the kind's writer holds the readers out while it writes, so that
// they wait for it: the locks. The control guards nothing, a copying kind's
// readers read the old copy beside the write, a retrying kind's read again
// instead of waiting, and a read with no atomic step is nothing a writer
// could see to hold out.
bool holds_readers_out(const kind_info &kind);

// What the model knows of the machine, in ns, each a median measured.
struct model_costs_type {
    figure transfer_ns; // a cache line's move between two processors, one way
    figure atomic_ns;   // an atomic read-modify-write no other thread contends
    figure barrier_ns;  // a full barrier
    figure read_ns;     // one read of the record, at the workload's size
    figure loop_ns;     // the readers' own loop around a read, beyond the record's read; none where unknown
    // A read's pair of compare-exchanges on one word that all the workload's
    // readers change, the hold between them, for all of them together: the
    // shared line at the workload, as nothing but the line.
    figure exchange_ns;
    figure add_ns;  // and the same with fetch-adds
    figure wake_ns; // a futex wake, to the sleeper running on another processor
};

// One workload: the work inside each read, the readers, the writes a second
// beside them, and the record's size; and each reader's work between its
// reads, outside the hold, so that its cycle is the hold and that.
struct workload_model {
    std::int64_t hold_ns = 0;
    long readers = 1;
    long writes = 0;  // a second, all the writers together
    long writers = 1; // that share them
    long bytes = 8;
    std::int64_t between_ns = 0;
};

// The costs at a workload: the read at its size and the line at its hold,
// readers and work between, each unknown where it was not measured.
model_costs_type costs_at(const model_machine &machine, const workload_model &at);

// A kind's reads a second as the model predicts them, and its terms;
// unknown where a cost it needs is.
struct prediction {
    figure rate;
    model_terms terms;
};

prediction predict(const kind_info &kind, const workload_model &at, const model_costs_type &costs);

// The share of the time a writer holds the readers out, and of reads made
// again, at most most_writer_share.
constexpr double most_writer_share = 0.9;

// A prediction measured: how far it was, and the term it got wrong most.
struct model_check {
    figure ratio;                            // measured over predicted
    bool miss = false;                       // outside miss_factor either way
    model_term wrong = model_term::transfer; // for a miss
};

// A prediction off by more than this either way is a miss.
constexpr double miss_factor = 2;

// What was measured of a kind at the workload: its readers' reads a second,
// its writer's processor time over the window, and for a kind that retries,
// the reads made again over the reads.
struct observed {
    figure rate;
    figure writer_share;
    figure retries;
};

// The kind's prediction against what was measured of it. Its measured
// terms: the hold and the copy as the control read them at the same
// workload, split as predicted; the retries from the reads made again; the
// writer's, for a kind whose writer holds the readers out, its processor
// time beyond the control writer's, or where the readers sleep beside it,
// whose sleeps no processor time shows, the rest beside the guard's steps
// as predicted; otherwise the writer's as predicted and the guard's steps
// the rest. A miss names the term whose measured part of the read differs
// most, in ns, from its predicted part.
model_check check_prediction(const kind_info &kind, const prediction &predicted, const observed &measured,
                             const observed &control, const workload_model &at);
