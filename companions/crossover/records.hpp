#pragma once

// The plain records crossover's rooms pass to each other: what a kind is,
// what a window measured, what a sweep holds, the run's settings and the
// machine's costs; and the one median, as a figure. Nothing that runs a
// lock or reads a clock, so that measure/ and judge/ share it without
// knowing each other.

#include "common/median.hpp"
#include "common/read_steps.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the analysis must know of a kind.
struct kind_info {
    const char *name = "";
    bool reads_write_shared = false;   // a read writes memory that other readers read
    bool sleeps_beside_writer = false; // a reader may sleep beside a writer, waiting for it
    bool control = false;              // no guard: the loads alone, the rows' control
    bool mutex = false;                // the mutex, that reader-first is weighed against
    bool reader_first = false;         // reader-first, the read side weighed
    long most_bytes = 0;               // the largest record it can guard; 0 for any
    bool retries = false;              // a read that overlapped a write is made again
    bool copies = false;               // a write publishes a new copy; old ones wait to be freed
    read_steps steps{};                // what a read costs, for the model
};

// One reader's share of a window.
struct reader_window {
    std::uint64_t reads = 0;      // reads begun inside the window
    std::int64_t cpu_ns = 0;      // its processor time over the window
    std::int64_t involuntary = 0; // times it was switched out against its will
    std::uint64_t retries = 0;    // reads made again, having overlapped a write
    std::uint64_t torn = 0;       // reads that saw parts of two writes
    std::int64_t wait_ns = 0;     // its time runnable but waiting for a processor; unknown_wait where unknown
};

// A reader's wait to run where the kernel gives none.
constexpr std::int64_t unknown_wait = -1;

// The writers' share of a window with writes, all of them together. Each
// wait runs from the time the write was due to its end, and a write the
// window's end found not yet made waited until then.
struct writer_window {
    std::uint64_t planned = 0;
    std::uint64_t done = 0;
    std::int64_t median_ns = 0;
    std::int64_t p99_ns = 0;
    std::int64_t longest_ns = 0;
    std::uint64_t peak_waiting = 0; // old copies not yet freed, at most, for a kind that copies
    std::int64_t cpu_ns = 0;        // the writers' processor time inside their asks and writes
    std::int64_t wait_ns = 0;       // their time runnable but waiting for a processor; unknown_wait where unknown
    // Each planned write's wait, ns, made or not, every writer's, in any order.
    std::vector<std::int64_t> waits;
};

// One window: a case (kind, hold, reader count) run once in a repetition.
struct window_record {
    long repetition = 0;
    long attempt = 0;          // 0 for the first, then each retry of a marked one
    std::size_t kind = 0;      // into sweep_data's kinds
    std::size_t hold = 0;      // into holds
    std::size_t count = 0;     // into reader_counts
    std::size_t point = 0;     // into points, for a window of mixed
    std::int64_t steal_ns = 0; // steal time over the window, all processors; unknown_steal where unknown
    std::vector<reader_window> readers;
    writer_window writer; // for a window with writes
};

// A case past the grid of holds: a writer at a rate, or a record past the
// pair's 8 bytes, with the sum alone inside each read; or the one workload
// that the user gave.
struct mix_point {
    long writes_per_second = 0;
    long bytes = 8;
    long readers = 1;
    std::int64_t hold_ns = 0; // nominal work inside each read; the sum alone but for a workload's
    // A reader's work outside its hold, after each read: a workload's only,
    // so that its readers do not ask back to back, as a program's seldom do.
    std::int64_t between_ns = 0;
    // The hold as calibrated: what its ticks added to a read under no guard,
    // with one reader; none for the sum alone, or before the calibration.
    std::optional<double> calibrated_hold_ns{};
};

// The steal time of a window where the kernel gives none.
constexpr std::int64_t unknown_steal = -1;

// A kind this build left out, and why: what the tables say of it.
struct kind_not_built {
    const char *name = "";
    const char *why = "";
};

// Everything a sweep measured.
struct sweep_data {
    std::vector<kind_info> kinds;
    std::vector<std::int64_t> holds; // nominal work inside each read, ns; the first is 0, the sum alone
    std::vector<long> reader_counts; // ascending; the first is 1
    long repetitions = 0;
    std::int64_t window_ns = 0;
    std::vector<window_record> windows;    // in the order they ran
    std::vector<double> bare;              // reads a second of a bare loop of the loads, one for each repetition
    std::vector<mix_point> points;         // the cases with writes or past the pair, each run for every kind
    std::vector<window_record> mixed;      // their windows, in the order they ran
    long processors = 0;                   // that the sweep ran on: a writer needs one of its own
    long writers = 1;                      // the writer threads that share each point's writes
    std::vector<kind_not_built> not_built; // the kinds this build left out
};

// A figure that a run may not support: printed "-" when unknown.
struct figure {
    double value = 0;
    bool known = false;
};

// The median of values as a figure: unknown for none, or for one that is
// not a number.
inline figure median_figure(std::vector<double> values)
{
    const double median = median_of(std::span(values));
    return values.empty() || !std::isfinite(median) ? figure{} : figure{median, true};
}

// A figure over the repetitions: its least and greatest, from how many.
struct figure_range {
    figure least;
    figure greatest;
    long from = 0;
};

// Why a window is marked: its readers did not all run as the lock let them.
// A reader's wait to run counts alike whether it spins or sleeps: a spinner
// switched out waits on the runqueue, and so does a sleeper woken to a
// processor that another thread holds, while a sleep for the lock is no
// wait. An involuntary switch is no mark: beside busy loops a sleeper's
// reader waited half the window with none, and on an idle machine a
// switch to a kernel thread for some microseconds made one.
enum mark_bits : unsigned {
    stolen = 2U,    // the hypervisor took time from the processors
    ran_short = 4U, // where the wait is unknown: a reader ran for less than full_run of it
    waited = 8U,    // a reader waited to run for more than most_wait of it
};

// The share of a window that a reader may wait to run. On an idle machine
// a reader's waits were under 0.2 % of a 20 ms window but for a few near
// 2 %; beside a busy loop on its processor, 10 % and more.
constexpr double most_wait = 0.01;

// Where the wait is unknown, the share of a window that every reader must
// run for, whatever its kind: a sleep for the lock cannot then be told from
// a wait to run, and a kind is rather left unmeasured than favoured.
constexpr double full_run = 0.9;

// More than this share of the windows marked, and the machine was too busy
// to measure: the run says so.
constexpr double busy_share = 0.25;

// The marks of one window, as mark_bits.
inline unsigned marks_of(const sweep_data &data, const window_record &win)
{
    unsigned marks = 0;
    const auto window = static_cast<double>(data.window_ns);
    for (const reader_window &reader : win.readers) {
        if (reader.wait_ns == unknown_wait) {
            if (static_cast<double>(reader.cpu_ns) < full_run * window) {
                marks |= ran_short;
            }
        } else if (static_cast<double>(reader.wait_ns) > most_wait * window) {
            marks |= waited;
        }
    }
    // A writer kept from its processor holds the readers up as long, and a
    // reader asleep on it never waits to run: its wait marks the window too.
    // It sleeps between writes by its plan, so where its wait is unknown its
    // processor time tells nothing.
    if (win.writer.planned > 0 && win.writer.wait_ns != unknown_wait &&
        static_cast<double>(win.writer.wait_ns) > most_wait * window) {
        marks |= waited;
    }
    if (win.steal_ns > 0) {
        marks |= stolen;
    }
    return marks;
}

// A hold: the work inside each read, and what the tables call it.
struct hold_type {
    std::int64_t ns = 0;
    const char *name = "";
};

constexpr std::array<hold_type, 5> nominal_holds{
    {{0, "sum alone"}, {100, "100 ns"}, {1'000, "1 us"}, {10'000, "10 us"}, {100'000, "100 us"}}};

// The name of the hold of that many ns, "" for one the sweep does not make.
constexpr const char *hold_name(std::int64_t hold_ns)
{
    for (const hold_type &hold : nominal_holds) {
        if (hold.ns == hold_ns) {
            return hold.name;
        }
    }
    return "";
}

constexpr long max_repetitions = 50;

// The most times a marked window is measured again: each retry is a pass
// over the repetition's marked cases, in its order, so a run takes at most
// 1 + retries times as long as without; and a pass that measures few of
// them unmarked ends its repetition's retries.
constexpr long max_retries = 10;

struct sweep_settings {
    long repetitions = 10;
    long retries = 2; // of each marked window, a repetition
    std::int64_t window_ns = 20'000'000;
    std::uint64_t seed = 0;
    const char *out = nullptr;
    long processors = 1;                           // that the sweep may run on
    std::vector<long> writes{0, 1'000, 100'000};   // writes a second, for the cases past the holds
    long writers = 1;                              // the writer threads that share each rate
    std::vector<long> bytes{8, 64, 1'024, 16'384}; // record sizes: the sweep's, the only list of them
    // One workload instead, judged: its rate and size are writes' and bytes' one value each.
    bool workload = false;
    std::int64_t hold_ns = 0;                // the work inside each of its reads
    std::int64_t between_ns = 0;             // and each reader's work after each, outside the hold
    long readers = 0;                        // its readers; 0 for as many as leave room
    std::optional<std::int64_t> max_wait_ns; // the writer's 99th-percentile wait allowed
    bool no_retry = false;                   // no kind that makes a read again
    bool no_copy = false;                    // no kind that copies the record
    bool starving_ok = false;                // a kind that starves the writer may be the answer
};

// A workload's writes a second and record size where none is given.
constexpr long workload_writes = 1'000;
constexpr long workload_bytes = 8;

// The longest work inside a read that a workload takes, and the longest wait it allows.
constexpr std::int64_t most_hold_ns = 10'000'000;
constexpr std::int64_t most_wait_ns = 1'000'000'000;

// The most writes a second; the largest record is marks.hpp's.
constexpr long most_writes = 1'000'000;

// The shared line as played at one hold, reader count and work between.
struct line_cost {
    std::int64_t hold_ns = 0;
    long readers = 1;
    std::int64_t between_ns = 0;
    figure exchange_ns;
    figure add_ns;
};

// A record's read at one size.
struct record_cost {
    long bytes = 8;
    figure read_ns;
};

// What was measured of the machine for the model: its costs, each record
// size's read, and the shared line at each hold and reader count played.
struct model_machine {
    figure transfer_ns;
    figure atomic_ns;
    figure barrier_ns;
    figure loop_ns; // the readers' loop around a read, beyond the pair's read
    figure wake_ns;
    std::vector<record_cost> reads;
    std::vector<line_cost> lines;
};

// How one run of a program under a kind ended.
enum class run_end {
    exited,      // by itself, with its status
    signalled,   // killed by a signal
    timed_out,   // past its time, its process group killed
    not_started, // it could not be started at all
};

// One run of a program under one of its kinds: how it ended and what it
// printed, its wall time, and what marks it, as a window is marked: the
// steal over it and each of its threads' wait to run, as last seen.
struct program_trial {
    long repetition = 0;
    long attempt = 0;     // 0 for the first, then each retry of a marked one
    std::size_t kind = 0; // into program_data's kinds
    run_end end = run_end::not_started;
    int code = 0; // its status where it exited, its signal where signalled
    std::int64_t wall_ns = 0;
    std::optional<double> metric;    // the number --metric read from its stdout, if asked and matched
    bool other_output = false;       // with --same-output, its stdout was not the control's
    std::int64_t steal_ns = 0;       // unknown_steal where unknown
    std::vector<std::int64_t> waits; // each thread's wait to run, ns, where the kernel keeps them
    std::string err_tail;            // the last lines of its stderr
};

// Everything a program's runs measured: its kinds in the schedule's order,
// the control first and the control under the profile last.
struct program_data {
    std::vector<const char *> kinds;
    long repetitions = 0;
    bool by_metric = false; // judged by --metric, higher better; else by wall time, lower better
    std::vector<program_trial> trials;
};

// The kinds the preload library serves a program's locks with, the
// control first, as RWKIND names them.
constexpr std::array<const char *, 5> program_kinds{"control", "writer-first", "mutex", "phase-fair", "biased"};
