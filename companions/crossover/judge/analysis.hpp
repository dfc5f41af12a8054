#pragma once

// The analysis of a sweep's windows: their marks, the rows of the grid and
// of the points past it, the holds as measured, the ceiling and the ratios
// the README quotes, with lookups of a kind and a row. Apart from how the
// windows were measured and how they are printed, so that the tests give it
// windows made up by hand; the model, the answer and the judgement (their
// own files) conclude from what it gives.

#include "companions/crossover/records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The first kind whose flag is set, as an index into data's kinds; their
// count where none is.
std::size_t find_kind(const sweep_data &data, bool kind_info::*flag);

// One row of the table: a kind at a hold and reader count, its medians over
// the repetitions' unmarked windows.
struct kind_row {
    std::size_t kind = 0;
    std::size_t hold = 0;
    std::size_t count = 0;
    figure rate;  // reads a second, all readers together
    figure least; // of the unmarked windows
    figure greatest;
    figure efficiency; // rate over N times the same kind's with one reader
    figure vs_none;    // rate over no guard's at the same hold and reader count
    figure most;       // one reader's reads a second, the most of the readers
    figure fewest;     // and the fewest
    long marked = 0;   // windows left out, of repetitions
};

// A hold as the sweep measured it: the time a read took under no guard at
// that hold less its time with the sum alone, with one reader and with the most.
struct hold_length {
    std::int64_t nominal_ns = 0;
    figure one_reader;
    figure most_readers;
    std::optional<bool> within; // both within hold_tolerance of nominal; none when either is unknown
};

// How far a measured hold may be from its nominal length.
constexpr double hold_tolerance = 0.15;

// How far a workload's measured hold may be from the one asked before it
// is said to be off.
constexpr double workload_hold_tolerance = 0.10;

// Whether a measured hold is within workload_hold_tolerance of the asked
// one; none for the sum alone or a hold not measured.
std::optional<bool> hold_within(std::int64_t asked_ns, std::optional<double> measured_ns);

// Why a kind has no figures at a point.
enum class point_status {
    ran,
    does_not_fit, // the record is larger than the kind can guard
    no_writer,    // fewer than three processors: none left for the writer
    no_writers,   // fewer than two and the writers: none left for each of several
};

// One row of the table of reads with writes: a kind at a point, its medians
// over the repetitions' unmarked windows.
struct mix_row {
    std::size_t kind = 0;
    std::size_t point = 0;
    point_status status = point_status::ran;
    figure rate; // reads a second, all readers together
    figure least;
    figure greatest;
    figure vs_none;          // rate over no guard's at the same point
    figure planned;          // writes planned in a window
    figure done;             // and made
    figure shortfall;        // the share of the planned writes not made, over the unmarked windows
    figure wait_median_ns;   // the writer's waits, every unmarked window's pooled: their median
    figure wait_p99_ns;      // their 99th percentile
    figure wait_longest_ns;  // their longest
    bool starves = false;    // see starves_writer
    figure retries_per_read; // for a kind that retries
    figure peak_waiting;     // for a kind that copies: the most of the windows' peaks
    figure writer_cpu;       // the writer's processor time inside its writes, over the window
    std::uint64_t torn = 0;  // torn reads in every window, marked or not
    long marked = 0;         // windows left out, of repetitions
    // How many waits the writer's three figures rest on.
    std::uint64_t wait_writes = 0;
};

// A 99th percentile of fewer waits than this is their longest.
constexpr std::uint64_t few_waits = 100;

// The share of its planned writes a writer may miss and not be starved.
constexpr double starve_share = 0.01;

// Whether a kind starves the writer: it made fewer writes than planned by
// more than starve_share of them, or a wait lasted a whole window (a write
// due at its opening that its end found not made).
bool starves_writer(figure shortfall, figure wait_longest_ns, std::int64_t window_ns);

struct analysis {
    std::vector<kind_row> rows;     // by kind fastest, then reader count, then hold
    std::vector<hold_length> holds; // one for each hold
    long marked_windows = 0;        // of the grid's and the others'
    bool too_busy = false;          // more than busy_share of the windows marked
    bool can_judge = false;         // more than one reader count: a ceiling can be derived
    figure_range ceiling;           // reads a second of the fastest kind that writes a shared word, sum alone
    // The kinds whose marked windows, not excused by the model, left a
    // repetition without a ceiling; and those whose the model excused.
    std::vector<std::size_t> ceiling_unmeasured;
    std::vector<std::size_t> ceiling_excused;
    figure_range reader_first_over_mutex; // at 1 us (the hold nearest it), the most readers
    figure_range one_word_one_reader;     // one word over no guard, sum alone, one reader
    figure_range one_word_most_readers;   // and the most readers
    figure_range seqlock_one_reader;      // the seqlock over no guard
    figure_range seqlock_most_readers;
    figure_range no_guard_over_bare; // no guard, sum alone, one reader, over the bare loop
    std::vector<mix_row> mixed;      // by point, then kind in the kinds' order
};

// The table's order: the index of a row in analysis::rows.
std::size_t row_index(const sweep_data &data, std::size_t kind, std::size_t hold, std::size_t count);

// The row of the kind at the hold and reader count, and of the kind at the
// point past the grid, by their key; nullptr where the analysis has none.
const kind_row *find_row(const analysis &result, std::size_t kind, std::size_t hold, std::size_t count);
const mix_row *find_mix_row(const analysis &result, std::size_t kind, std::size_t point);

// The analysis of a sweep; predicted, where given, is each row's reads a
// second as the model predicts them, by row_index, that alone can excuse a
// marked window from the ceiling.
analysis analyse(const sweep_data &data, const std::vector<figure> &predicted = {});
