// The companions' option reader in this process, on a program with more
// options than any companion has yet: each option taken, with its value or as
// a flag, and each refusal in the GNU C library's words, with status 2.

#include "companions/command_line.hpp"
#include "src/lib/report.hpp"

#include <getopt.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Ten options with a value and a flag: their keys are letters, as
// crossover's are, and none of those letters is a short option.
const std::array<command_option, 11> options{{{"alpha", 'a'},
                                              {"bravo", 'b'},
                                              {"charlie", 'c'},
                                              {"delta", 'd'},
                                              {"echo", 'e'},
                                              {"foxtrot", 'f'},
                                              {"golf", 'g'},
                                              {"hotel", 'h'},
                                              {"india", 'i'},
                                              {"juliet", 'j'},
                                              {"kilo", 'k', false}}};

const program_command command{.name = "nextoption_test",
                              .invalid = "invalid number:",
                              .low = 0,
                              .high = 1,
                              .fallback = 0,
                              .help = "",
                              .synopsis = ""};

// What a command line gave: each option taken, "k" for a flag and "a=1" for
// a value, the operands left after the options, the status of a refusal
// (-1 if none), and what went to stderr.
struct read_type {
    std::string taken;
    std::string operands;
    int status = -1;
    std::string err;
};

// Reads args to the end of the options, or to a refusal, with stderr caught
// in a file: a refusal is written straight to descriptor 2.
read_type read_options(const std::vector<std::string> &args)
{
    std::vector<std::string> strings{command.name};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(strings.size() + 1);
    for (std::string &string : strings) {
        argv.push_back(string.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(strings.size());

    std::FILE *caught = std::tmpfile();
    EXPECT_NE(nullptr, caught);
    if (caught == nullptr) {
        return {};
    }
    const int saved = dup(STDERR_FILENO);
    EXPECT_EQ(STDERR_FILENO, dup2(fileno(caught), STDERR_FILENO));
    // 0, not 1: the C library's reader starts over, as for a new command line.
    optind = 0;
    read_type read;
    for (;;) {
        int status = -1;
        const int key =
            next_option(command, argc, argv.data(), options.data(), static_cast<int>(options.size()), &status);
        if (key <= 0) {
            read.status = key < 0 ? status : -1;
            break;
        }
        read.taken += (read.taken.empty() ? "" : " ") + std::string(1, static_cast<char>(key));
        if (optarg != nullptr) {
            read.taken += std::string("=") + optarg;
        }
    }
    EXPECT_EQ(STDERR_FILENO, dup2(saved, STDERR_FILENO));
    close(saved);
    for (int i = optind; i < argc; ++i) {
        read.operands += (read.operands.empty() ? "" : " ") + std::string(argv[static_cast<std::size_t>(i)]);
    }
    std::rewind(caught);
    for (int c = std::fgetc(caught); c != EOF; c = std::fgetc(caught)) {
        read.err += static_cast<char>(c);
    }
    static_cast<void>(std::fclose(caught));
    return read;
}

struct option_case {
    const char *name;
    std::vector<std::string> args;
    std::string taken;
    std::string operands;
    std::string refused; // the refusal's first line after the program's name, or "" for none
};

void PrintTo(const option_case &c, std::ostream *os)
{
    *os << c.name;
}

class NextOptionTest : public ::testing::TestWithParam<option_case> {};

TEST_P(NextOptionTest, TakesOrRefusesAsTheCLibraryWords)
{
    const option_case &c = GetParam();
    const read_type read = read_options(c.args);
    EXPECT_EQ(c.taken, read.taken);
    if (c.refused.empty()) {
        EXPECT_EQ(c.operands, read.operands);
        EXPECT_EQ(-1, read.status);
        EXPECT_EQ("", read.err);
        return;
    }
    const std::string name = programname();
    EXPECT_EQ(name + ": " + c.refused + "\nTry '" + name + " --help' for more information.\n", read.err);
    EXPECT_EQ(2, read.status);
}

INSTANTIATE_TEST_SUITE_P(
    NextOptionTest, NextOptionTest,
    ::testing::Values(
        // Past the eighth option, as before it.
        option_case{"NinthAndTenth", {"--india=9", "--juliet", "10"}, "i=9 j=10", "", ""},
        option_case{"Every",
                    {"--alpha=1", "--bravo=2", "--charlie=3", "--delta=4", "--echo=5", "--foxtrot=6", "--golf=7",
                     "--hotel=8", "--india=9", "--juliet=10", "--kilo"},
                    "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k",
                    "",
                    ""},
        option_case{"Flag", {"--kilo"}, "k", "", ""}, option_case{"FlagAbbreviated", {"--ki"}, "k", "", ""},
        option_case{"EmptyValue", {"--alpha="}, "a=", "", ""},
        option_case{"AmongOperands", {"5", "--india", "9", "--kilo", "6"}, "i=9 k", "5 6", ""},
        option_case{"NoneAfterTheEnd", {"--", "--kilo"}, "", "--kilo", ""},
        option_case{"FlagGivenAValue", {"--kilo=x"}, "", "", "option '--kilo' doesn't allow an argument"},
        option_case{"FlagAbbreviatedGivenAValue", {"--ki=x"}, "", "", "option '--kilo' doesn't allow an argument"},
        option_case{"ValueMissing", {"--juliet"}, "", "", "option '--juliet' requires an argument"},
        option_case{
            "ValueMissingAfterOthers", {"--india=9", "--alpha"}, "i=9", "", "option '--alpha' requires an argument"},
        option_case{"HelpGivenAValue", {"--help=x"}, "", "", "option '--help' doesn't allow an argument"},
        option_case{"VersionGivenAValue", {"--version=1"}, "", "", "option '--version' doesn't allow an argument"},
        // A key that is a letter makes no short option of it.
        option_case{"KeyIsNoShortOption", {"-a"}, "", "", "invalid option -- 'a'"},
        // A byte past ASCII, as the first of a UTF-8 letter's: a char that the
        // C library hands back negative.
        option_case{"ShortOptionPastAscii", {"-\xc3\xa9"}, "", "", "invalid option -- '\xc3'"},
        // --hotel and --help both begin so: refused as no option at all.
        option_case{"Ambiguous", {"--h"}, "", "", "unrecognized option '--h'"},
        option_case{"Unknown", {"--kilo", "--lima=1"}, "k", "", "unrecognized option '--lima=1'"}),
    [](const ::testing::TestParamInfo<option_case> &param) { return std::string(param.param.name); });

// A whole number is decimal digits alone, from low to high: no sign, not
// even on a zero that a range from 0 would take.
TEST(WholeNumberTest, IsDigitsAloneWithinItsRange)
{
    struct number_case {
        const char *text;
        long number; // -1 for refused
    };
    for (const number_case &c :
         {number_case{"0", 0}, number_case{"7", 7}, number_case{"10", 10}, number_case{"007", 7}, number_case{"11", -1},
          number_case{"-0", -1}, number_case{"-1", -1}, number_case{"+1", -1}, number_case{"", -1},
          number_case{" 1", -1}, number_case{"1 ", -1}, number_case{"1e1", -1},
          number_case{"99999999999999999999", -1}}) {
        EXPECT_EQ(c.number, whole_number(c.text, 0, 10)) << "'" << c.text << "'";
    }
}

// A length of time is a number, decimals allowed, and its unit alone, ns,
// us or ms, a whole number of ns from the least to the most; a bare number
// only where the option gives it a unit.
TEST(DurationTest, IsANumberAndItsUnit)
{
    struct duration_case {
        const char *text;
        std::int64_t ns; // -1 for refused
    };
    for (const duration_case &c : {duration_case{"0ns", 0},
                                   duration_case{"2us", 2'000},
                                   duration_case{"15ms", 15'000'000},
                                   duration_case{"007ns", 7},
                                   duration_case{"20ms", 20'000'000},
                                   duration_case{"1.5us", 1'500},
                                   duration_case{"0.001ms", 1'000},
                                   duration_case{"2.50us", 2'500},
                                   duration_case{"1.000000000000ns", 1},
                                   duration_case{"19.999999ms", 19'999'999},
                                   duration_case{"0.5ns", -1},
                                   duration_case{"1.0000005us", -1},
                                   duration_case{"20.000001ms", -1},
                                   duration_case{".5us", -1},
                                   duration_case{"1.us", -1},
                                   duration_case{"1..5us", -1},
                                   duration_case{"1.5.5us", -1},
                                   duration_case{"1,5us", -1},
                                   duration_case{"1.-5us", -1},
                                   duration_case{"1e3ns", -1},
                                   duration_case{"20000001ns", -1},
                                   duration_case{"21ms", -1},
                                   duration_case{"fast", -1},
                                   duration_case{"-1us", -1},
                                   duration_case{"+1us", -1},
                                   duration_case{"1", -1},
                                   duration_case{"us", -1},
                                   duration_case{"", -1},
                                   duration_case{"1 us", -1},
                                   duration_case{"1s", -1},
                                   duration_case{"1US", -1},
                                   duration_case{"1usus", -1},
                                   duration_case{"99999999999999999999ns", -1},
                                   duration_case{"9223372036854775807ms", -1}}) {
        EXPECT_EQ(c.ns, duration_ns(c.text, {.low_ns = 0, .high_ns = 20'000'000})) << "'" << c.text << "'";
    }
    EXPECT_EQ(-1, duration_ns("0ns", {.low_ns = 1, .high_ns = 1'000}));
    EXPECT_EQ(1, duration_ns("1ns", {.low_ns = 1, .high_ns = 1'000}));
    // A bare number in the option's own unit, and still with a unit.
    const duration_range in_ms{.low_ns = 1'000'000, .high_ns = 1'000'000'000, .bare_unit_ns = 1'000'000};
    EXPECT_EQ(20'000'000, duration_ns("20", in_ms));
    EXPECT_EQ(2'500'000, duration_ns("2.5", in_ms));
    EXPECT_EQ(2'500'000, duration_ns("2500us", in_ms));
    EXPECT_EQ(-1, duration_ns("0.5", in_ms));
    EXPECT_EQ(-1, duration_ns("1001", in_ms));
}

// A count of bytes is a whole number, alone or then k, KiB, M or MiB, in
// 1024s, from the least to the most.
TEST(ByteCountTest, IsAWholeNumberAndItsSuffix)
{
    struct byte_case {
        const char *text;
        long bytes; // -1 for refused
    };
    for (const byte_case &c : {byte_case{"1", 1},
                               byte_case{"200", 200},
                               byte_case{"4k", 4'096},
                               byte_case{"4KiB", 4'096},
                               byte_case{"1M", 1'048'576},
                               byte_case{"1MiB", 1'048'576},
                               byte_case{"1024k", 1'048'576},
                               byte_case{"1048576", 1'048'576},
                               byte_case{"1048577", -1},
                               byte_case{"1025k", -1},
                               byte_case{"2M", -1},
                               byte_case{"0", -1},
                               byte_case{"0k", -1},
                               byte_case{"4kb", -1},
                               byte_case{"4K", -1},
                               byte_case{"4kB", -1},
                               byte_case{"4m", -1},
                               byte_case{"4Ki", -1},
                               byte_case{"1.5k", -1},
                               byte_case{"k", -1},
                               byte_case{"KiB", -1},
                               byte_case{"-4k", -1},
                               byte_case{"4 k", -1},
                               byte_case{"", -1},
                               byte_case{"99999999999999999999k", -1}}) {
        EXPECT_EQ(c.bytes, byte_count(c.text, 1, 1'048'576)) << "'" << c.text << "'";
    }
}

// A list is whole numbers and commas alone: each one in its range and a
// multiple of its step, none twice, and no more than there is room for.
TEST(WholeNumbersTest, AreCommasBetweenWholeNumbersEachOnce)
{
    struct list_case {
        const char *text;
        std::vector<long> numbers; // none for refused
    };
    for (const list_case &c :
         {list_case{"8", {8}}, list_case{"0,1000,100000", {0, 1000, 100000}}, list_case{"1024,8,64", {1024, 8, 64}},
          list_case{"4,8,12,16", {4, 8, 12, 16}}, list_case{"abc", {}}, list_case{"7", {}}, list_case{"2000000", {}},
          list_case{"", {}}, list_case{",8", {}}, list_case{"8,", {}}, list_case{"8,,16", {}}, list_case{"8, 16", {}},
          list_case{"8,8", {}}, list_case{"-8", {}}, list_case{"4,8,12,16,20", {}}}) {
        std::array<long, 4> room{};
        const std::size_t count = whole_numbers(c.text, {.low = 0, .high = 1'000'000, .step = 4}, room);
        EXPECT_EQ(c.numbers, std::vector<long>(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(count)))
            << "'" << c.text << "'";
    }
    // Counts of bytes, each as byte_count takes it, none twice however
    // written.
    for (const list_case &c : {list_case{"8,4k,1M", {8, 4'096, 1'048'576}}, list_case{"200,1KiB", {200, 1'024}},
                               list_case{"1k,1024", {}}, list_case{"4kb", {}}, list_case{"8,2M", {}}}) {
        std::array<long, 4> room{};
        const std::size_t count = whole_numbers(c.text, {.low = 1, .high = 1L << 20U, .byte_suffixes = true}, room);
        EXPECT_EQ(c.numbers, std::vector<long>(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(count)))
            << "'" << c.text << "'";
    }
}

} // namespace
