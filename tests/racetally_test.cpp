// Runs racetally as a process: the table it prints and how it treats its one argument.

#include "runprogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Columns {
    std::map<int, long> holds;
    std::map<int, long> without;
};

// The table's rows, "<sum> <with the holds> <without them>", between the two header lines and the explanation.
Columns parse(const std::string &out)
{
    Columns columns;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        int sum = 0;
        long holds = 0;
        long without = 0;
        if (!(row >> sum >> holds >> without)) {
            break;
        }
        columns.holds[sum] += holds;
        columns.without[sum] += without;
    }
    return columns;
}

long total(const std::map<int, long> &column)
{
    long sum = 0;
    for (const auto &[value, count] : column) {
        sum += count;
    }
    return sum;
}

TEST(RacetallyTest, CountsEveryReadAndOnlyWholePairsWithTheHolds)
{
    constexpr long reads = 20000;
    const Result result = runprogram(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    EXPECT_EQ(0U, result.out.find("20000 reads of the pair while another thread swaps it\n")) << result.out;

    const Columns columns = parse(result.out);
    EXPECT_EQ(reads, columns.holds.at(102)) << result.out;
    EXPECT_EQ(reads, total(columns.holds)) << result.out;
    EXPECT_EQ(reads, total(columns.without)) << result.out;
    for (const auto &[sum, count] : columns.without) {
        if (count > 0) {
            EXPECT_TRUE(sum == 24 || sum == 102 || sum == 180) << "sum " << sum << " seen " << count << " times";
        }
    }
}

struct BadArguments {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const BadArguments &c, std::ostream *os)
{
    *os << c.name;
}

class RacetallyUsageTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(RacetallyUsageTest, RefusesWithStatusTwo)
{
    const Result result = runprogram(RACETALLY_PROGRAM, {.args = GetParam().args});
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0U, result.err.find("usage: racetally [READS]")) << result.err;
    EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
    EXPECT_TRUE(exitedwith(result, 2)) << "status " << result.status;
}

INSTANTIATE_TEST_SUITE_P(
    RacetallyTest, RacetallyUsageTest,
    ::testing::Values(BadArguments{"Empty", {""}}, BadArguments{"Zero", {"0"}}, BadArguments{"Negative", {"-5"}},
                      BadArguments{"Letters", {"many"}}, BadArguments{"TrailingLetters", {"12abc"}},
                      BadArguments{"PastTheRange", {"2147483648"}}, BadArguments{"TwoArguments", {"10", "20"}}),
    [](const ::testing::TestParamInfo<BadArguments> &param) { return std::string(param.param.name); });

TEST(RacetallyTest, FullOutputIsReportedWithStatusOne)
{
    const Result result = runprogram(RACETALLY_PROGRAM, {.args = {"100"}, .output = Output::devfull});
    EXPECT_EQ("racetally: standard output: No space left on device\n", result.err);
    EXPECT_TRUE(exitedwith(result, 1)) << "status " << result.status;
}

} // namespace
