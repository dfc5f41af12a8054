#pragma once

#include <cstdlib>

// Writes one line naming what failed and the text of error, "<program>:
// <what>: <text>", to stderr. Only the first failure of a run is written: a
// second one, on this thread or another, is the first one's consequence or
// its twin, and a user reads one line best. Only failures reach it, so it
// stays out of the way.
[[gnu::cold]] void reporterror(const char *what, int error);

// The name every message of a run begins with: the one the program was
// started under; when that is empty, the name of the file that was executed;
// and when that cannot be read either, the fallback given to setreporting,
// apple's own name unless a program says otherwise.
const char *programname();

// For a program other than apple, or one that keeps a line of its own on
// stderr: fallback is its own name, for programname, and before, when not
// null, runs just before an error line is written, from whichever thread
// writes it. Set once, in main, before any message and any thread.
void setreporting(const char *fallback, void (*before)());

// Returns true when error, the result of a pthread call, is 0; otherwise
// reports the failure under the call's name and returns false. pthread calls
// return their error number rather than setting errno, so the caller passes
// it in. Inline, so that a success costs one compare.
inline bool checkcall(const char *call, int error)
{
    if (error == 0) [[likely]] {
        return true;
    }
    reporterror(call, error);
    return false;
}

// checkcall for a call that the run cannot go on without, where nothing is
// left that could be undone: a failure, once reported, ends the process at
// once with status 1, writing no buffered output and running no destructor,
// so that no thread still at work meets data taken away from it.
inline void checkorexit(const char *call, int error)
{
    if (!checkcall(call, error)) {
        std::_Exit(EXIT_FAILURE);
    }
}

// Reports a failure as reporterror does, with what formatted as printf
// formats it, then aborts: for a hold found lost or a lock that broke its
// word, where going on would touch or measure the data unguarded.
[[noreturn, gnu::cold, gnu::format(printf, 2, 3)]] void stopwith(int error, const char *format, ...);

// checkcall for a lock call that the caller cannot go on without: going on
// after a failed lock or unlock would touch the guarded data unguarded, so a
// failure, once reported, ends the process.
inline void lockordie(const char *call, int error)
{
    if (!checkcall(call, error)) {
        std::abort();
    }
}

// The cause of a failed formatted write, given the count it returned: errno,
// which is the calling thread's own, when the write failed (EIO if errno says
// nothing); 0 when it worked. Call it at once, before anything else can
// change errno.
int writeerror(int printed);

// Keeps in *first the cause of the first of several formatted writes that
// failed: a write's cause, unless an earlier one is there already.
inline void notewrite(int *first, int printed)
{
    if (*first == 0) {
        *first = writeerror(printed);
    }
}

// Flushes and closes stdout, and says whether everything written to it
// arrived. If not, reports "standard output" with the first failure:
// earlier, the cause of a write that failed before (0 if none), or else the
// flush's, or else the close's own, which is where some file systems report
// a write that failed. Call it once, after the last write to stdout.
bool finishoutput(int earlier);
