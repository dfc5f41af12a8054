#pragma once

// The sweep: every case (kind, hold, reader count) once a repetition, in an
// order shuffled afresh, on reader threads that persist from window to
// window.

#include "companions/crossover/analysis.hpp"

#include <array>
#include <cstdint>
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

struct Settings {
    long repetitions = 10;
    std::int64_t windowns = 20'000'000;
    std::uint64_t seed = 0;
    const char *out = nullptr;
    long processors = 1;                           // that the sweep may run on
    std::vector<long> writes{0, 1'000, 100'000};   // writes a second, for the cases past the holds
    std::vector<long> bytes{8, 64, 1'024, 16'384}; // record sizes
};

// The record sizes the sweep is built for, and the most writes a second.
constexpr std::array<long, 4> recordsizes{8, 64, 1'024, 16'384};
constexpr long mostwrites = 1'000'000;

// The sweep's cases for the settings, with nothing measured yet.
sweepdata newsweep(const Settings &settings);

// Runs the sweep on readers pinned to places, the first left to this
// thread, into data's windows and bare loops; false where a kind could not
// be set up or taken down.
bool runsweep(sweepdata *data, const Settings &settings, const std::vector<int> &places);
