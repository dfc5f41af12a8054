#pragma once

// The runs of racetally on a terminal that end while its progress line
// stands: what they show is checked on any machine by racetally_test, and
// that main had drawn a line by then, on an idle machine, by
// racetally_timing. The including target defines RACETALLY_PROGRAM and
// APPLE_FAULTS.

#include "tests/runprogram.hpp"

#include <string>

// Reads slowed to 50 us put the end at the 8000th read, some 400 ms in,
// after the first tick; a pause of 300 ms after each erase, longer than a
// tick, gives a ticker that could still draw the time to do it.
inline Result endmidprogress(const std::string &ending)
{
    // Member by member, not designated: gcc 12 at -O3 with link-time
    // optimisation takes the designated form's unnamed std::optional for one
    // destroyed before it was made.
    Options options;
    options.args = {"20000"};
    options.env = {"LD_PRELOAD=" + std::string(APPLE_FAULTS), "APPLE_SLOW_READS=50", "APPLE_PAUSE_AFTER_ERASE=300",
                   ending};
    options.terminalerr = true;
    return runprogram(RACETALLY_PROGRAM, options);
}

// A read hold that fails, which aborts the run.
inline Result failmidprogress()
{
    return endmidprogress("APPLE_FAULT=pthread_rwlock_rdlock:8000");
}

// A user's signal, on the reader's thread while main ticks.
inline Result signalmidprogress(int signal)
{
    return endmidprogress("APPLE_SIGNAL_AT_READ=8000:" + std::to_string(signal));
}
