// The companions' command line: the readers of whole numbers, sizes, lists
// and lengths of time, --help and --version, the refusals that point at
// --help, and the option reader on getopt_long.

#include "companions/command_line.hpp"

#include "src/lib/report.hpp"
#include "src/lib/version.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace {

// The whole number in [text, end), as whole_number takes it.
long whole_number_in(const char *text, const char *end, long low, long high)
{
    long number = 0;
    const auto [stop, error] = std::from_chars(text, end, number);
    if (text == end || *text == '-' || error != std::errc{} || stop != end || number < low || number > high) {
        return -1;
    }
    return number;
}

// The count of bytes in [text, end), as byte_count takes it.
long byte_count_in(const char *text, const char *end, long low, long high)
{
    struct unit {
        std::string_view suffix;
        long bytes;
    };
    // The longer of two suffixes that end alike first.
    constexpr std::array<unit, 4> units{{{"KiB", 1L << 10U}, {"MiB", 1L << 20U}, {"k", 1L << 10U}, {"M", 1L << 20U}}};
    const std::string_view whole(text, static_cast<std::size_t>(end - text));
    long scale = 1;
    const char *digits = end;
    for (const unit &each : units) {
        if (whole.size() > each.suffix.size() && whole.ends_with(each.suffix)) {
            scale = each.bytes;
            digits = end - each.suffix.size();
            break;
        }
    }
    const long number = whole_number_in(text, digits, 0, high / scale);
    return number < 0 || number * scale < low || number * scale > high ? -1 : number * scale;
}

// The number of ns in a number of unit_ns each, "15" or "1.5", all of
// [text, end); -1 where it is not one, is past high_ns, or is not a whole
// number of ns.
std::int64_t decimal_ns(const char *text, const char *end, std::int64_t unit_ns, std::int64_t high_ns)
{
    const char *const point = std::find(text, end, '.');
    std::int64_t whole = 0;
    const auto [stop, error] = std::from_chars(text, point, whole);
    if (text == point || *text == '-' || error != std::errc{} || stop != point || whole > high_ns / unit_ns) {
        return -1;
    }
    std::int64_t part = 0;
    if (point != end) {
        // Digits after the point, at least one; the zeros at their end
        // change nothing, and what is left must come to whole ns.
        const char *zeros = end;
        while (zeros > point + 1 && *(zeros - 1) == '0') {
            --zeros;
        }
        constexpr std::ptrdiff_t most_digits = 9;
        std::int64_t fraction = 0;
        std::int64_t tenths = 1;
        for (const char *c = point + 1; c < zeros; ++c) {
            if (*c < '0' || *c > '9' || c - point > most_digits) {
                return -1;
            }
            fraction = fraction * 10 + (*c - '0');
            tenths *= 10;
        }
        if (end == point + 1 || std::any_of(zeros, end, [](char c) { return c != '0'; }) ||
            fraction * unit_ns % tenths != 0) {
            return -1;
        }
        part = fraction * unit_ns / tenths;
    }
    const std::int64_t ns = whole * unit_ns + part;
    return ns > high_ns ? -1 : ns;
}

} // namespace

long whole_number(const char *text, long low, long high)
{
    return whole_number_in(text, text + std::strlen(text), low, high);
}

long byte_count(const char *text, long low, long high)
{
    return byte_count_in(text, text + std::strlen(text), low, high);
}

std::int64_t duration_ns(const char *text, duration_range range)
{
    struct unit {
        std::string_view suffix;
        std::int64_t ns;
    };
    constexpr std::array<unit, 3> units{{{"ns", 1}, {"us", 1'000}, {"ms", 1'000'000}}};
    const std::string_view whole(text);
    const char *end = text + whole.size();
    std::int64_t unit_ns = range.bare_unit_ns;
    for (const unit &each : units) {
        if (whole.size() > each.suffix.size() && whole.ends_with(each.suffix)) {
            unit_ns = each.ns;
            end = text + (whole.size() - each.suffix.size());
            break;
        }
    }
    if (unit_ns <= 0) {
        return -1;
    }
    const std::int64_t ns = decimal_ns(text, end, unit_ns, range.high_ns);
    return ns < range.low_ns ? -1 : ns;
}

std::size_t whole_numbers(const char *text, whole_range range, std::span<long> values)
{
    const char *const end = text + std::strlen(text);
    std::size_t count = 0;
    for (const char *item = text;; ++item) {
        const char *const comma = std::find(item, end, ',');
        const long number = range.byte_suffixes ? byte_count_in(item, comma, range.low, range.high)
                                                : whole_number_in(item, comma, range.low, range.high);
        if (number < 0 || number % range.step != 0 || count == values.size() ||
            std::find(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), number) !=
                values.begin() + static_cast<std::ptrdiff_t>(count)) {
            return 0;
        }
        values[count++] = number;
        if (comma == end) {
            return count;
        }
        item = comma;
    }
}

namespace {

// The exit status of a bad argument, as GNU tools give it.
constexpr int usage_status = 2;

// The argument as GNU tools echo it: in single quotes, with a control
// character, a backslash or a quote written as its C escape, so that nothing
// typed can split the message or reach the terminal as a command. A very long
// argument is cut, and ends in "...".
struct quoted_text {
    std::array<char, 1024> text{};
};

constexpr std::size_t longest_escape = 4; // "\177"
constexpr std::string_view cut_mark = "...";
constexpr std::size_t closing = 2; // the closing quote and the end

quoted_text quote(const char *argument)
{
    quoted_text quoted;
    std::size_t used = 0;
    // A character is written only while used is short of room: the longest
    // escape begun at the last place still leaves the cut's mark its place.
    const std::size_t room = quoted.text.size() - (longest_escape - 1) - cut_mark.size() - closing;
    quoted.text[used++] = '\'';
    for (const char *c = argument; *c != '\0'; ++c) {
        if (used >= room) {
            std::memcpy(&quoted.text[used], cut_mark.data(), cut_mark.size());
            used += cut_mark.size();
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

int show_help(const program_command &command)
{
    const int error = writeerror(std::printf("Usage: %s %s\n%s", command.name, command.synopsis, command.help));
    return finishoutput(error) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int show_version(const program_command &command)
{
    const int error = writeerror(std::printf("%s %s\n"
                                             "Copyright (C) 2026 the apple authors.\n"
                                             "MIT licence: you may use, copy, change and share it freely.\n"
                                             "There is NO WARRANTY, to the extent permitted by law.\n",
                                             command.name, version));
    return finishoutput(error) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// What getopt_long returns for the long options: all past every byte a
// short option's letter can be, so that optopt tells a long option refused
// from a bad short one, and a program's own keys, letters or not, never
// meet a letter typed.
constexpr int help_option = 256;
constexpr int version_option = 257;
constexpr int first_option = 258; // a program's own, in the order given

// The table that getopt_long reads holds a program's own options, then
// these: --help, --version, and the zeroed entry that ends it.
constexpr std::size_t added_entries = 3;

// "option '--<name>' <why>", as the GNU C library words a long option
// refused for its value.
int refuse_named(const char *name, const char *why)
{
    static_cast<void>(std::fprintf(stderr, "%s: option '--%s' %s\nTry '%s --help' for more information.\n",
                                   programname(), name, why, programname()));
    return usage_status;
}

// The message for what getopt_long refused, in the GNU C library's words:
// found is ':' for a value missing, '?' for anything else.
int refuse_option(int found, char **argv, const option *table)
{
    // A short option's letter, negative for a byte past ASCII: the C library
    // keeps it as a char.
    if (optopt != 0 && optopt < help_option) {
        const std::array<char, 2> letter{static_cast<char>(optopt), '\0'};
        return refuse("invalid option --", letter.data());
    }
    for (const option *named = table; named->name != nullptr; ++named) {
        if (named->val == optopt) {
            return refuse_named(named->name, found == ':' ? "requires an argument" : "doesn't allow an argument");
        }
    }
    // optopt is 0: no long option has the name given, or more than one
    // begins with it.
    return refuse("unrecognized option", argv[optind - 1]);
}

} // namespace

// Under the name of every other message of the run. One fprintf to an
// unbuffered stderr: the two lines come in one write.
int refuse(const char *what, const char *argument, const char *valid)
{
    static_cast<void>(std::fprintf(stderr, "%s: %s %s%s%s\nTry '%s --help' for more information.\n", programname(),
                                   what, quote(argument).text.data(), valid != nullptr ? ": " : "",
                                   valid != nullptr ? valid : "", programname()));
    return usage_status;
}

bool read_command_line(const program_command &command, int argc, char **argv, long *value, int *status)
{
    // No options of its own: whatever option comes first ends the run.
    const command_option none{};
    if (next_option(command, argc, argv, &none, 0, status) != 0) {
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
    *value = whole_number(argv[optind], command.low, command.high);
    if (*value < 0) {
        *status = refuse(command.invalid, argv[optind]);
        return false;
    }
    return true;
}

int next_option(const program_command &command, int argc, char **argv, const command_option *options, int count,
                int *status)
{
    // As long as the program's options, so allocated, and by the C library:
    // racetally loads nothing else. Freed by hand, as a destructor would have
    // the program load the unwinder too.
    const auto own = static_cast<std::size_t>(options != nullptr && count > 0 ? count : 0);
    auto *table = static_cast<option *>(std::calloc(own + added_entries, sizeof(option)));
    if (table == nullptr) {
        checkorexit("calloc", ENOMEM);
    }
    for (std::size_t i = 0; i < own; ++i) {
        table[i] = {options[i].name, options[i].takes_value ? required_argument : no_argument, nullptr,
                    first_option + static_cast<int>(i)};
    }
    table[own] = {"help", no_argument, nullptr, help_option};
    table[own + 1] = {"version", no_argument, nullptr, version_option};
    // The messages are this program's own, under its one name.
    opterr = 0;
    // A leading ':' tells a missing value (':') from anything else refused ('?').
    // NOLINTNEXTLINE(concurrency-mt-unsafe): main reads its command line before any thread
    const int found = getopt_long(argc, argv, ":", table, nullptr);
    int key = -1;
    if (found == -1) {
        key = 0;
    } else if (found == help_option) {
        *status = show_help(command);
    } else if (found == version_option) {
        *status = show_version(command);
    } else if (found >= first_option && static_cast<std::size_t>(found - first_option) < own) {
        key = options[found - first_option].key;
    } else {
        *status = refuse_option(found, argv, table);
    }
    std::free(table);
    return key;
}
