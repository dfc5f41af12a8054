#pragma once

// Writes one line naming the call and the text of error, "apple: <call>:
// <text>", to stderr. Only failures reach it, so it stays out of the way.
[[gnu::cold]] void reportcall(const char *call, int error);

// Returns true when error is 0; otherwise reports the failure and returns
// false. pthread calls return their error number rather than setting errno,
// so the caller passes it in. Inline, so that a success costs one compare.
inline bool checkcall(const char *call, int error)
{
    if (error == 0) [[likely]] {
        return true;
    }
    reportcall(call, error);
    return false;
}
