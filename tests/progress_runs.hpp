#pragma once

// The runs of racetally on a terminal that end while its progress line
// stands: what they show is checked on any machine by racetally_test, and
// that main had drawn a line by then, on an idle machine, by
// racetally_timing. The including target defines RACETALLY_PROGRAM and
// APPLE_FAULTS.

#include "tests/run_program.hpp"

#include <string>

// Reads slowed to 50 us each, ending at the read given. A pause of 300 ms
// after each erase, longer than a tick, gives a ticker that could still draw
// the time to do it.
inline result_type end_mid_progress(const std::string &ending)
{
    // Member by member, not designated: gcc 12 at -O3 with link-time
    // optimisation takes the designated form's unnamed std::optional for one
    // destroyed before it was made.
    options_type options;
    options.args = {"20000"};
    options.env = {"LD_PRELOAD=" + std::string(APPLE_FAULTS), "APPLE_SLOW_READS=50", "APPLE_PAUSE_AFTER_ERASE=300",
                   ending};
    options.terminal_err = true;
    return run_program(RACETALLY_PROGRAM, options);
}

// The 8000th read comes some 400 ms in, after the first tick: on an idle
// machine main has drawn by then. On a busy one each sleep can wake
// milliseconds late, so the checks that hold on any machine end at the
// 200th, by which main has drawn its first line on an idle one, and which
// the busiest machine reaches well inside the deadline.
constexpr long after_first_tick = 8000;
constexpr long soon_after_start = 200;

// A read hold that fails at the read given, which aborts the run.
inline result_type fail_mid_progress(long read)
{
    return end_mid_progress("APPLE_FAULT=pthread_rwlock_rdlock:" + std::to_string(read));
}

// A user's signal just before the read given, on the reader's thread while
// main ticks.
inline result_type signal_mid_progress(int signal, long read)
{
    return end_mid_progress("APPLE_SIGNAL_AT_READ=" + std::to_string(read) + ":" + std::to_string(signal));
}
