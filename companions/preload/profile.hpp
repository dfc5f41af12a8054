#pragma once

// The profile of a program's locks: what the wrappers tell it of each hold,
// counted in each thread's own counters and written once, at exit, to the
// folder RWKIND_PROFILE names. Every call here is made only when
// profile_on() is true, so that a run without the profile pays one branch.

#include <cstdint>

enum class hold_side { read, write };

// Whether RWKIND_PROFILE named a folder: read once, as the library loads.
bool profile_on();

// Now, in ns on CLOCK_MONOTONIC: when a hold that did not come at once
// began to wait.
std::int64_t profile_now_ns();

// A hold of lock came: waited_since_ns is when it began to wait, or -1 when
// it came at once.
void profile_taken(const void *lock, hold_side side, std::int64_t waited_since_ns);

// A try, or an ask with a deadline, that gave up without the hold.
void profile_failed(const void *lock, hold_side side);

// The calling thread releases, or has just released, a hold of lock that
// it took.
void profile_releasing(const void *lock);
