#pragma once

// The sweep: every case (kind, hold, reader count) once a repetition, in an
// order shuffled afresh, on reader threads that persist from window to
// window.

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/model.hpp"
#include "locks/marks.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A hold: the work inside each read, and what the tables call it.
struct Hold {
    std::int64_t ns = 0;
    const char *name = "";
};

constexpr std::array<Hold, 5> nominalholds{
    {{0, "sum alone"}, {100, "100 ns"}, {1'000, "1 us"}, {10'000, "10 us"}, {100'000, "100 us"}}};

// The name of the hold of that many ns, "" for one the sweep does not make.
const char *holdname(std::int64_t holdns);

constexpr long maxrepetitions = 50;

// The most times a marked window is measured again: each retry is a pass
// over the repetition's marked cases, in its order, so a run takes at most
// 1 + retries times as long as without; and a pass that measures few of
// them unmarked ends its repetition's retries.
constexpr long max_retries = 10;

struct Settings {
    long repetitions = 10;
    long retries = 2; // of each marked window, a repetition
    std::int64_t windowns = 20'000'000;
    std::uint64_t seed = 0;
    const char *out = nullptr;
    long processors = 1;                           // that the sweep may run on
    std::vector<long> writes{0, 1'000, 100'000};   // writes a second, for the cases past the holds
    long writers = 1;                              // the writer threads that share each rate
    std::vector<long> bytes{8, 64, 1'024, 16'384}; // record sizes: the sweep's, the only list of them
    // One workload instead, judged: its rate and size are writes' and bytes' one value each.
    bool workload = false;
    std::int64_t holdns = 0;               // the work inside each of its reads
    long readers = 0;                      // its readers; 0 for as many as leave room
    std::optional<std::int64_t> maxwaitns; // the writer's 99th-percentile wait allowed
    bool noretry = false;                  // no kind that makes a read again
    bool nocopy = false;                   // no kind that copies the record
    bool starving_ok = false;              // a kind that starves the writer may be the answer
};

// A workload's writes a second and record size where none is given.
constexpr long workloadwrites = 1'000;
constexpr long workloadbytes = 8;

// The longest work inside a read that a workload takes, and the longest wait it allows.
constexpr std::int64_t mostholdns = 10'000'000;
constexpr std::int64_t mostwaitns = 1'000'000'000;

// The most writes a second; the largest record is marks.hpp's.
constexpr long mostwrites = 1'000'000;

// The sweep's cases for the settings, with nothing measured yet.
sweepdata newsweep(const Settings &settings);

// The one case of a workload, with nothing measured yet: its point alone,
// with no grid of holds.
sweepdata newworkload(const Settings &settings);

// Runs the sweep on readers pinned to places, the first left to this
// thread, into data's windows and bare loops; and, where machine is given,
// plays the shared line into its lines at each hold and reader count the
// sweep runs, once the holds are calibrated. False where a kind could not
// be set up or taken down; where a kind tore a read or lost a copy, the run
// ends here with the status of a broken kind.
bool runsweep(sweepdata *data, const Settings &settings, const std::vector<int> &places,
              modelmachine *machine = nullptr);
