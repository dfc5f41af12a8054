#pragma once

// Runs a program as a process, as a shell would, and collects what it shows
// the outside: the bytes on stdout and stderr and how it ended.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

enum class output_type {
    captured,     // a pipe the test reads
    dev_full,     // /dev/full: every write fails with ENOSPC
    closed,       // no stdout at all: EBADF
    broken_pipe,  // a pipe whose reader left before the start
    hung_up_tty,  // a terminal whose other side is closed: every write fails with EIO
    full_then_fd3 // /dev/full, with the captured pipe as fd 3 for the program to switch to
};

struct options_type {
    std::vector<std::string> args{};
    std::optional<std::string> name{}; // argv[0], if not the program's path
    std::vector<std::string> env{};    // added to the test's own environment
    output_type output = output_type::captured;
    bool closed_input = false;
    bool ignore_sigpipe = false; // else SIGPIPE has its default action, as from a shell
    bool terminal_err = false;   // stderr is a terminal, read from its other side
    unsigned short columns = 0;  // that terminal's width, when not 0
    std::chrono::milliseconds deadline{20000};
};

struct result_type {
    std::string out;
    std::string err;
    int status = -1;
    bool timed_out = false;
};

// Runs program with the options, within the deadline; a program that does not
// end by then is killed, flagged as timed out, and the test fails.
result_type run_program(const char *program, const options_type &options);

bool exited_with(const result_type &result, int code);
