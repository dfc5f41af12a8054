#pragma once

// Returns true when error is 0. Otherwise writes one line naming the call and
// the error text, "apple: <call>: <text>", to stderr and returns false.
// pthread calls return their error number rather than setting errno, so the
// caller passes it in.
bool checkcall(const char *call, int error);
