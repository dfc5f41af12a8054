#pragma once

// The command line of the companion programs, as GNU tools read theirs:
// --help and --version on stdout with status 0; either at most one operand,
// a whole number in a range, or options of the program's own; and anything
// else one line on stderr that points at --help, with status 2. Also the
// readers of what their arguments hold: whole numbers, counts of bytes,
// lists of numbers and lengths of time.

#include <cstddef>
#include <cstdint>
#include <span>

struct program_command {
    const char *name;     // the program's own name, as --version gives it
    const char *invalid;  // what a bad operand is called, "invalid number of reads:"
    long low;             // the least number accepted
    long high;            // the greatest
    long fallback;        // the number when none is given
    const char *help;     // everything --help prints after the usage line
    const char *synopsis; // the usage line after the name, "[READS]" or "[OPTION]..."
};

// The whole number in text, from low to high, written in decimal digits alone
// (no sign, space or leading plus); -1 if text is not one.
long whole_number(const char *text, long low, long high);

// A count of bytes: a whole number as whole_number takes it, alone or then
// k or KiB (times 1024) or M or MiB (times 1048576), from low to high; -1
// if text is not one.
long byte_count(const char *text, long low, long high);

// The numbers a list may hold: from low to high, each a multiple of step;
// with byte_suffixes, each as byte_count takes it.
struct whole_range {
    long low;
    long high;
    long step = 1;
    bool byte_suffixes = false;
};

// A list of whole numbers as whole_number takes each, separated by commas
// alone, each in range and none given twice, into values: how many, or 0
// if text is not such a list or holds more than values can.
std::size_t whole_numbers(const char *text, whole_range range, std::span<long> values);

// The lengths of time an option takes, in ns; bare_unit_ns, where not 0,
// the unit of a number given without one.
struct duration_range {
    std::int64_t low_ns;
    std::int64_t high_ns;
    std::int64_t bare_unit_ns = 0;
};

// A length of time: a number in decimal digits, with a fraction after a
// point if wanted ("1.5"), then its unit alone, "ns", "us" or "ms", and a
// whole number of ns in all. In ns, in range; -1 if text is not one.
std::int64_t duration_ns(const char *text, duration_range range);

// Refuses a bad argument: "<name>: <what> '<argument>'", the argument quoted
// as GNU tools quote it, with its control characters as escapes, then what
// is valid after a colon where valid is given, then where to read on.
// Returns 2, the status of a bad argument.
int refuse(const char *what, const char *argument, const char *valid = nullptr);

// Reads the command line. Returns true with *value set when the program is to
// run; false with *status set when it is to exit at once: after --help or
// --version (0, or 1 if stdout failed), or after a bad argument (2).
bool read_command_line(const program_command &command, int argc, char **argv, long *value, int *status);

// An option of a program's own, beyond --help and --version: with a value,
// given as --name=VALUE or --name VALUE, or a flag, given as --name alone;
// key, above 0, is what next_option returns for it.
struct command_option {
    const char *name;
    int key;
    bool takes_value = true;
};

// Reads the next option of a program with options of its own, as getopt_long
// does, with optarg set to its value (null for a flag). Returns its key; 0
// once the options are read (with optind at the first operand); or -1 with
// *status set when the program is to exit at once: after --help or
// --version, or after a refused option, with the GNU C library's words for
// it. It takes any number of options; none when options is null.
int next_option(const program_command &command, int argc, char **argv, const command_option *options, int count,
                int *status);
