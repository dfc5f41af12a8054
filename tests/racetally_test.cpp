// Runs racetally as a process: the table it prints, checked against what holds
// whatever the scheduler does, and how it treats its command line. Torn sums
// may or may not appear on a given machine, so no test asks for them; the
// preloaded fault library counts the lock calls of each race and, on demand,
// shows the reader with the holds a pair that is not whole.

#include "runprogram.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long reads = 20000;

// One column of the table: the count of each sum, the exchanges made during
// the reads, and the pair that was left.
struct Column {
    std::map<int, long> sums;
    long swaps = -1;
    std::string pair;
};

struct Table {
    Column holds;
    Column without;
};

Table parse(const std::string &out)
{
    Table table;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string label;
        row >> label;
        if (label == "swaps") {
            row >> table.holds.swaps >> table.without.swaps;
        } else if (label == "pair") {
            row >> table.holds.pair >> table.without.pair;
        } else if (!label.empty() && label != "other") {
            const int sum = std::stoi(label);
            row >> table.holds.sums[sum] >> table.without.sums[sum];
        } else {
            break;
        }
    }
    return table;
}

long total(const Column &column)
{
    long sum = 0;
    for (const auto &[value, count] : column.sums) {
        sum += count;
    }
    return sum;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// What holds of every table: each read counted once in each column, only the
// sums that loads and stores of 12 and 90 can give without the holds, the
// pair left whole, and the lines that say what the counts mean.
void checktable(const std::string &out)
{
    const Table table = parse(out);
    EXPECT_EQ(0U, out.find("20000 reads of the pair while another thread swapped it\n")) << out;
    EXPECT_EQ(reads, total(table.holds)) << out;
    EXPECT_EQ(reads, total(table.without)) << out;
    for (const auto &[sum, count] : table.without.sums) {
        EXPECT_TRUE(count == 0 || sum == 24 || sum == 102 || sum == 180)
            << "without the holds, sum " << sum << " seen " << count << " times\n"
            << out;
    }
    for (const Column *column : {&table.holds, &table.without}) {
        EXPECT_TRUE(column->pair == "12,90" || column->pair == "90,12") << "the pair was left broken\n" << out;
        EXPECT_GE(column->swaps, 0) << out;
    }
    EXPECT_EQ(table.without.sums.at(102) == reads,
              contains(out, "No torn sum without the holds this time: the scheduler's luck, not safety.\n"))
        << out;
    EXPECT_EQ(table.holds.swaps == 0, contains(out, "No exchange during the reads with the holds:")) << out;
    EXPECT_EQ(table.without.swaps == 0, contains(out, "No exchange during the reads without them:")) << out;
}

struct Holds {
    long rdlock = -1;
    long wrlock = -1;
    long unlock = -1;
};

// The lock calls of the lock initialised n-th, as the fault library counted them.
Holds holdsof(const std::string &err, int n)
{
    const std::regex line("pthreadfaults: lock " + std::to_string(n) +
                          ": (\\d+) rdlock, (\\d+) wrlock, (\\d+) unlock, \\d+ asks\n");
    std::smatch match;
    Holds holds;
    if (std::regex_search(err, match, line)) {
        holds = {std::stol(match[1]), std::stol(match[2]), std::stol(match[3])};
    }
    return holds;
}

std::vector<std::string> preload(std::vector<std::string> settings)
{
    settings.push_back("LD_PRELOAD=" + std::string(APPLE_FAULTS));
    return settings;
}

TEST(RacetallyTest, CountsEveryReadAndOnlyWholePairsWithTheHolds)
{
    const Result result = runprogram(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    checktable(result.out);
    EXPECT_EQ(reads, parse(result.out).holds.sums.at(102)) << result.out;
}

// The race with the holds takes one read hold a read and one write hold an
// exchange, all on its own lock; the race without them takes none at all.
TEST(RacetallyTest, OnlyTheRaceWithTheHoldsTakesThem)
{
    const Result result =
        runprogram(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .env = preload({"APPLE_COUNT_HOLDS=1"})});
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    checktable(result.out);
    const Table table = parse(result.out);
    const Holds with = holdsof(result.err, 1);
    EXPECT_EQ(reads, with.rdlock) << result.err;
    // The writer's first exchange comes before the reads, and the table counts
    // only those made during them; the pair it left tells the count's parity.
    EXPECT_GT(with.wrlock, table.holds.swaps) << result.err << result.out;
    EXPECT_EQ(with.wrlock % 2 == 1 ? "90,12" : "12,90", table.holds.pair) << result.err << result.out;
    EXPECT_EQ(with.rdlock + with.wrlock, with.unlock) << result.err;
    const Holds without = holdsof(result.err, 2);
    EXPECT_EQ(0, without.rdlock) << result.err;
    EXPECT_EQ(0, without.wrlock) << result.err;
    EXPECT_EQ(0, without.unlock) << result.err;
}

// Every read hold shows the reader 1000 and 2000: the column with the holds
// must count 3000 for every read, say that the holds failed, and exit 1,
// while the column without them is untouched.
TEST(RacetallyTest, HoldsThatFailAreReportedWithStatusOne)
{
    const Result result =
        runprogram(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .env = preload({"APPLE_TEAR_READS=1"})});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 1)) << "status " << result.status;
    checktable(result.out);
    const Table table = parse(result.out);
    EXPECT_EQ(reads, table.holds.sums.at(3000)) << result.out;
    EXPECT_TRUE(contains(result.out, "With the holds, 20000 reads did not give 102: the holds failed.\n"))
        << result.out;
}

TEST(RacetallyTest, TerminalShowsHowFarEachRaceHasComeThenErasesIt)
{
    const Result result = runprogram(RACETALLY_PROGRAM, {.args = {std::to_string(reads)}, .terminalerr = true});
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    checktable(result.out);
    const std::string erase = "\r\033[K";
    EXPECT_EQ(0U, result.err.find(erase + "racetally: with the holds: 0 of 20000 reads")) << result.err;
    EXPECT_TRUE(contains(result.err, erase + "racetally: without them: 0 of 20000 reads")) << result.err;
    EXPECT_EQ(result.err.size() - erase.size(), result.err.rfind(erase)) << "the last progress line stays";
    EXPECT_FALSE(contains(result.err, "\n")) << result.err;
}

} // namespace
