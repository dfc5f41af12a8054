#pragma once

// The clock's units, apart from the clock, so that what judges and prints
// times counts them alike without the locks.

#include <cstdint>

constexpr std::int64_t nspersecond = 1'000'000'000;
constexpr std::int64_t nsperms = 1'000'000;
