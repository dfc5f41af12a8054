#pragma once

// The clock's units, apart from the clock, so that what judges and prints
// times counts them alike without the locks.

#include <cstdint>

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t ns_per_ms = 1'000'000;
