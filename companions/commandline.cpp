#include "companions/commandline.hpp"

#include "src/lib/report.hpp"
#include "src/lib/version.hpp"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

long wholenumber(const char *text, long low, long high)
{
    const char *end = text + std::strlen(text);
    long number = 0;
    const auto [stop, error] = std::from_chars(text, end, number);
    if (text == end || *text == '-' || error != std::errc{} || stop != end || number < low || number > high) {
        return -1;
    }
    return number;
}

namespace {

// The argument as GNU tools echo it: in single quotes, with a control
// character, a backslash or a quote written as its C escape, so that nothing
// typed can split the message or reach the terminal as a command. A very long
// argument is cut, and ends in "...".
struct Quoted {
    std::array<char, 1024> text{};
};

Quoted quote(const char *argument)
{
    Quoted quoted;
    std::size_t used = 0;
    const std::size_t room = quoted.text.size() - 8; // an escape, "...'" and the end
    quoted.text[used++] = '\'';
    for (const char *c = argument; *c != '\0'; ++c) {
        if (used >= room) {
            std::memcpy(&quoted.text[used], "...", 3);
            used += 3;
            break;
        }
        const auto byte = static_cast<unsigned char>(*c);
        const char *named = std::strchr("\a\b\f\n\r\t\v", *c);
        if (byte != 0 && named != nullptr) {
            quoted.text[used++] = '\\';
            quoted.text[used++] = "abfnrtv"[named - "\a\b\f\n\r\t\v"];
        } else if (*c == '\\' || *c == '\'') {
            quoted.text[used++] = '\\';
            quoted.text[used++] = *c;
        } else if (byte < 0x20 || byte == 0x7f) {
            used += static_cast<std::size_t>(
                std::snprintf(&quoted.text[used], quoted.text.size() - used, "\\%03o", static_cast<unsigned>(byte)));
        } else {
            quoted.text[used++] = *c;
        }
    }
    quoted.text[used++] = '\'';
    quoted.text[used] = '\0';
    return quoted;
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

// Values for the long options that no short option can have, so that
// optopt tells a long option given an argument from a bad short one.
constexpr int helpoption = 256;
constexpr int versionoption = 257;

// The message for what getopt_long refused, in the GNU C library's words.
int refuseoption(char **argv)
{
    if (optopt == helpoption || optopt == versionoption) {
        const char *name = optopt == helpoption ? "help" : "version";
        static_cast<void>(std::fprintf(stderr,
                                       "%s: option '--%s' doesn't allow an argument\nTry '%s --help' for more "
                                       "information.\n",
                                       programname(), name, programname()));
        return 2;
    }
    if (optopt == 0) {
        return refuse("unrecognized option", argv[optind - 1]);
    }
    const std::array<char, 2> letter{static_cast<char>(optopt), '\0'};
    return refuse("invalid option --", letter.data());
}

} // namespace

// Under the name of every other message of the run. One fprintf to an
// unbuffered stderr: the two lines come in one write.
int refuse(const char *what, const char *argument)
{
    static_cast<void>(std::fprintf(stderr, "%s: %s %s\nTry '%s --help' for more information.\n", programname(), what,
                                   quote(argument).text.data(), programname()));
    return 2;
}

bool readcommandline(const Command &command, int argc, char **argv, long *value, int *status)
{
    const std::array<option, 3> options{{{"help", no_argument, nullptr, helpoption},
                                         {"version", no_argument, nullptr, versionoption},
                                         {nullptr, 0, nullptr, 0}}};
    // The messages are this program's own, under its one name.
    opterr = 0;
    for (;;) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): main reads its command line before any thread
        const int found = getopt_long(argc, argv, "", options.data(), nullptr);
        if (found == -1) {
            break;
        }
        if (found == helpoption) {
            *status = showhelp(command);
            return false;
        }
        if (found == versionoption) {
            *status = showversion(command);
            return false;
        }
        *status = refuseoption(argv);
        return false;
    }
    if (argc - optind > 1) {
        *status = refuse("extra operand", argv[optind + 1]);
        return false;
    }
    if (optind == argc) {
        *value = command.fallback;
        return true;
    }
    *value = wholenumber(argv[optind], command.low, command.high);
    if (*value < 0) {
        *status = refuse(command.invalid, argv[optind]);
        return false;
    }
    return true;
}

int nextoption(const Command &command, int argc, char **argv, const Option *options, int count, int *status)
{
    constexpr int most = 8;
    std::array<option, most + 3> table{};
    int used = 0;
    for (; used < count && used < most; ++used) {
        table[static_cast<std::size_t>(used)] = {options[used].name, required_argument, nullptr, options[used].key};
    }
    table[static_cast<std::size_t>(used)] = {"help", no_argument, nullptr, helpoption};
    table[static_cast<std::size_t>(used) + 1] = {"version", no_argument, nullptr, versionoption};
    opterr = 0;
    // A leading ':' tells a missing argument (':') from an unknown option ('?').
    // NOLINTNEXTLINE(concurrency-mt-unsafe): main reads its command line before any thread
    const int found = getopt_long(argc, argv, ":", table.data(), nullptr);
    if (found == -1) {
        return 0;
    }
    if (found == helpoption) {
        *status = showhelp(command);
        return -1;
    }
    if (found == versionoption) {
        *status = showversion(command);
        return -1;
    }
    if (found == ':') {
        for (int i = 0; i < used; ++i) {
            if (optopt == options[i].key) {
                static_cast<void>(std::fprintf(stderr,
                                               "%s: option '--%s' requires an argument\nTry '%s --help' for more "
                                               "information.\n",
                                               programname(), options[i].name, programname()));
                *status = 2;
                return -1;
            }
        }
    }
    if (found == '?' || found == ':') {
        *status = refuseoption(argv);
        return -1;
    }
    return found;
}
