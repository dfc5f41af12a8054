#pragma once

// What crossover reads of the machine it runs on, and of its own threads.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The steal time of every processor so far, in ns, from /proc/stat;
// unknown_steal where the kernel gives none.
std::int64_t steal_ns();

// The steal time of those processors so far, in ns, from /proc/stat's
// line of each; unknown_steal where the kernel gives none.
std::int64_t steal_ns_of(const std::vector<int> &processors);

// The processor's name from /proc/cpuinfo, or "" where it gives none.
void processor_name(char *name, std::size_t size);

// The name that one line of /proc/cpuinfo gives, into name, where it is
// the line that names the processor: true then, with "" where nothing
// follows its colon; false, name untouched, for any other line.
bool processor_name_of(const char *line, char *name, std::size_t size);

// The processors this process may run on, in order; the first one alone
// where it cannot tell.
std::vector<int> allowed_processors();

// Keeps a thread on one processor; pthread_setaffinity_np's result.
int pinto(pthread_t thread, int cpu);

// The calling thread's processor time, involuntary switches and time spent
// runnable but waiting for a processor so far; wait_ns is unknown_wait where
// the kernel keeps no schedstat.
struct processor_usage {
    std::int64_t cpu_ns = 0;
    std::int64_t involuntary = 0;
    std::int64_t wait_ns = 0;
};

// The calling thread's time waiting on a runqueue so far, in ns: the second
// field of /proc/thread-self/schedstat; unknown_wait where there is none.
std::int64_t run_wait_ns();

processor_usage usage_now();
