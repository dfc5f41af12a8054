#pragma once

// The library's own few calls, checked: it lives inside a program it did not
// write, so a failure of its own is reported and never ends that program.

// Returns true when error is 0; otherwise writes "librwkind: <call>:
// <text>" to stderr and returns false.
bool checked_call(const char *call, int error) noexcept;

// Writes line, and a newline, to stderr in one write, then ends the process
// with status, running nothing of the program's: for the two cases the
// library ends a program for, a kind it cannot serve and a read hold that
// would wait for good.
[[noreturn]] void say_and_exit(const char *line, int status) noexcept;
