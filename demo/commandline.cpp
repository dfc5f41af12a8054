/*
 * Turns a program's arguments into one whole number, or into an exit status when the run should
 * end at once. The scan goes left to right and the first argument that settles the matter wins:
 * help or version text goes to stdout, a refusal to stderr with status 2. The number is converted
 * only after the whole scan, so a later --help still wins over a malformed operand.
 */
#include "commandline.hpp"

#include "report.hpp"
#include "version.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

// Returns -1 for any refusal, so low must not be negative or a valid result could pass for a
// failure.
long wholenumber(const char *text, long low, long high)
{
    const char *end = text + std::strlen(text);
    long number = 0;
    const auto [stop, error] = std::from_chars(text, end, number);
    // from_chars accepts a minus sign, so "-0" needs its own test; "12x" leaves stop short of end,
    // and an overflow sets error.
    if (text == end || *text == '-' || error != std::errc{} || stop != end || number < low || number > high) {
        return -1;
    }
    return number;
}

namespace {

// "<name>: extra operand '20'", then where to read on, under the name of
// every other message of the run. One fprintf to an unbuffered stderr: the
// two lines come in one write.
int refuse(const char *what, const char *argument)
{
    static_cast<void>(std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help' for more information.\n", programname(), what,
                                   argument, programname()));
    return 2;
}

int showhelp(const Command &command)
{
    const int error = writeerror(std::printf("Usage: %s %s\n%s", command.name, command.synopsis, command.help));
    return finishoutput(error) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int showversion(const Command &command)
{
    const int error = writeerror(std::printf("%s %s\n"
                                             "Copyright (C) 2026 the apple authors.\n"
                                             "MIT licence: you may use, copy, change and share it freely.\n"
                                             "There is NO WARRANTY, to the extent permitted by law.\n",
                                             command.name, version));
    return finishoutput(error) ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

// True means *value is set and *status untouched; false means the caller should exit with *status.
bool readcommandline(const Command &command, int argc, char **argv, long *value, int *status)
{
    const char *operand = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (options && std::strcmp(argument, "--help") == 0) {
            *status = showhelp(command);
            return false;
        }
        if (options && std::strcmp(argument, "--version") == 0) {
            *status = showversion(command);
            return false;
        }
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
            continue;
        }
        // A lone "-" and "-5" pass as operands, so "-5" is later refused as an invalid number, not
        // as an option.
        if (options && argument[0] == '-' && argument[1] != '\0' && (argument[1] < '0' || argument[1] > '9')) {
            *status = refuse(argument[1] == '-' ? "unrecognized option" : "invalid option", argument);
            return false;
        }
        if (operand != nullptr) {
            *status = refuse("extra operand", argument);
            return false;
        }
        operand = argument;
    }
    // The fallback is not checked against low and high.
    if (operand == nullptr) {
        *value = command.fallback;
        return true;
    }
    *value = wholenumber(operand, command.low, command.high);
    if (*value < 0) {
        *status = refuse(command.invalid, operand);
        return false;
    }
    return true;
}
