#pragma once

// A program's profile, as the preload library wrote it, one file a
// process: every lock used, hottest first, and the workload that the
// hottest one asks of a lock, as crossover --workload takes it.

#include "companions/crossover/records.hpp"
#include "companions/preload/profile_read.hpp"

#include <cstdint>
#include <vector>

// A lock of one of the program's processes, with that process's time.
struct profiled_lock {
    profile_lock lock;
    double seconds = 0; // the process's, from the library's load to its exit
    long pid = 0;
};

// Every lock of every process, hottest (reads and writes) first; a
// process's unnamed lock (the threads that ran out of room for theirs) too.
std::vector<profiled_lock> hottest_locks(const std::vector<profile_record> &records);

// A lock's holds a second, of one side; unknown where its process gave no time.
figure per_second(std::uint64_t count, const profiled_lock &lock);

// The workload of a lock as crossover --workload takes it: its readers'
// median hold and time between, its reader threads, its writes a second
// by its writer threads; each within the options' limits.
struct lock_workload {
    std::int64_t hold_ns = 0;
    std::int64_t between_ns = 0;
    long readers = 1;
    long writes = 0;
    long writers = 1;
};

lock_workload workload_of_lock(const profiled_lock &lock, long most_readers, long most_writers);
