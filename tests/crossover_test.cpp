// Runs the crossover sweep briefly and checks its figures against its own
// windows, and against what no machine can beat: one reader whose every read
// works 100 us makes at most 10,000 reads a second, and so does a mutex
// however many readers share it.

#include "runprogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double windowseconds = 0.01;
constexpr int repetitions = 3;

using Key = std::tuple<std::string, long, long>; // kind, hold in ns, readers

struct JsonRow {
    double rate = 0;
    double efficiency = 0;
    long preempted = 0;
};

struct Sweep {
    std::map<Key, std::vector<double>> rates; // every window's reads a second
    std::map<Key, JsonRow> rows;
    std::string out;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the sweep once for every test here: it takes some seconds.
const Sweep &sweep()
{
    static const Sweep result = [] {
        Sweep sweep;
        const std::string json = testing::TempDir() + "crossover_test.json";
        const Result run = runprogram(CROSSOVER_PROGRAM, {.args = {"--repetitions=3", "--window=10", "--out=" + json},
                                                          .deadline = std::chrono::seconds(120)});
        EXPECT_TRUE(exitedwith(run, 0)) << "status " << run.status << run.err;
        EXPECT_EQ("", run.err);
        sweep.out = run.out;
        const std::regex window(R"re(\{"repetition": \d+, "kind": "([^"]+)", "hold_ns": (\d+), "readers": (\d+), )re"
                                R"re("preempted": (?:true|false), "reads": \[([0-9, ]+)\]\})re");
        const std::regex row(R"re(\{"kind": "([^"]+)", "hold_ns": (\d+), "readers": (\d+), "reads_per_s": ([^,]+), )re"
                             R"re(.*"efficiency": ([^,]+), .*"preempted": (\d+)\})re");
        std::ifstream lines(json);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, window)) {
                double reads = 0;
                std::istringstream counts(match[4].str());
                for (std::string count; std::getline(counts, count, ',');) {
                    reads += std::stod(count);
                }
                sweep.rates[{match[1], std::stol(match[2]), std::stol(match[3])}].push_back(reads / windowseconds);
            } else if (std::regex_search(line, match, row)) {
                sweep.rows[{match[1], std::stol(match[2]), std::stol(match[3])}] = {
                    std::stod(match[4]), std::stod(match[5]), std::stol(match[6])};
            }
        }
        static_cast<void>(std::remove(json.c_str()));
        return sweep;
    }();
    return result;
}

// Every row is the median of its windows, and its efficiency that median
// over N times the same kind's one-reader median.
TEST(CrossoverTest, RowsAreTheMediansOfTheirWindows)
{
    const Sweep &all = sweep();
    ASSERT_FALSE(all.rows.empty()) << all.out;
    EXPECT_EQ(all.rows.size(), all.rates.size());
    for (const auto &[key, row] : all.rows) {
        const auto &[kind, hold, readers] = key;
        const std::vector<double> &rates = all.rates.at(key);
        ASSERT_EQ(static_cast<std::size_t>(repetitions), rates.size()) << kind;
        EXPECT_NEAR(median(rates), row.rate, 1e-5 * row.rate) << kind << " " << hold << " " << readers;
        const double one = median(all.rates.at({kind, hold, 1}));
        EXPECT_NEAR(median(rates) / (static_cast<double>(readers) * one), row.efficiency, 1e-4)
            << kind << " " << hold << " " << readers;
    }
}

// The table prints the same figures as the rows, kind by kind.
TEST(CrossoverTest, TableShowsTheRows)
{
    const Sweep &all = sweep();
    const std::regex heading(R"re(^(sum alone|100 ns|1 us|10 us|100 us) inside each read$)re");
    const std::regex line(R"re(^(\S+(?: \S+)?) +(\d+) +(\S+) +\S+ +\S+ +(\S+) .*$)re");
    const std::map<std::string, long> holds{
        {"sum alone", 0}, {"100 ns", 100}, {"1 us", 1'000}, {"10 us", 10'000}, {"100 us", 100'000}};
    std::istringstream lines(all.out);
    long hold = -1;
    std::size_t seen = 0;
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, heading)) {
            hold = holds.at(match[1]);
        } else if (text.empty() || text.rfind("lock ", 0) == 0) {
            hold = text.empty() ? -1 : hold;
        } else if (hold >= 0 && std::regex_match(text, match, line)) {
            const auto found = all.rows.find({match[1], hold, std::stol(match[2])});
            ASSERT_NE(all.rows.end(), found) << text;
            EXPECT_NEAR(found->second.rate, std::stod(match[3]), 0.005 * found->second.rate) << text;
            EXPECT_NEAR(found->second.efficiency, std::stod(match[4]), 0.006) << text;
            ++seen;
        }
    }
    EXPECT_EQ(all.rows.size(), seen) << all.out;
}

// 100 us a read: one reader, or a mutex's readers together, read at most
// 10,000 times a second (one more read may begin in each window), and one
// reader reads close to that. Readers under a read side that ran at once
// read N times as fast.
TEST(CrossoverTest, LongHoldsReadAsFastAsTheyCan)
{
    const Sweep &all = sweep();
    const double most = 1e4 + 1 / windowseconds;
    for (const auto &[key, row] : all.rows) {
        const auto &[kind, hold, readers] = key;
        if (hold != 100'000) {
            continue;
        }
        if (readers == 1) {
            EXPECT_LE(row.rate, most) << kind;
            EXPECT_GE(row.rate, 5e3) << kind;
        }
        if (kind == "mutex") {
            EXPECT_LE(row.rate, most) << readers << " readers";
        } else if (kind != "fair" && row.preempted == 0) {
            EXPECT_GE(row.rate, 0.7 * static_cast<double>(readers) * 1e4) << kind << ", " << readers << " readers";
        }
    }
}

} // namespace
