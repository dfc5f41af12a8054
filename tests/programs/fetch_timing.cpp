// How fast the fetch loop runs under the preload library: what the profile
// costs, and what the biased kind gains over the control on many threads and
// keeps on one. True only on processors that nothing else uses, and with 8
// of them at least, so these checks carry the label timing and run alone.
// Each compares the medians of several runs of two setups, taken side by
// side in a random order, so that a machine that changes speed during the
// check slows both alike.

#include "tests/run_program.hpp"
#include "tests/sweep_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr long needed_processors = 8;
constexpr int rounds = 5;

struct fetch_setup {
    std::string name; // as the figures printed call it
    std::vector<std::string> env;
    std::string threads;
};

fetch_setup under_kind(const std::string &kind, const std::string &threads)
{
    std::string preload = "LD_PRELOAD=";
    preload += RWKIND_LIBRARY;
    return {kind, {preload, "RWKIND=" + kind}, threads};
}

// The rate a run printed, or 0 if it failed.
double rate_of(const fetch_setup &setup)
{
    const result_type result =
        run_program(FETCH_LOOP_PROGRAM, {.args = {"--threads=" + setup.threads, "--seconds=1"}, .env = setup.env});
    EXPECT_TRUE(exited_with(result, 0)) << "status " << result.status << ": " << result.err;
    EXPECT_EQ("", result.err);
    return std::strtod(result.out.c_str(), nullptr);
}

double median(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

struct median_pair {
    double first;
    double second;
};

// Each round runs both setups, in an order drawn afresh.
median_pair side_by_side(const fetch_setup &first, const fetch_setup &second)
{
    std::mt19937 order(std::random_device{}());
    std::vector<double> firsts;
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        if (std::bernoulli_distribution(0.5)(order)) {
            firsts.push_back(rate_of(first));
            seconds.push_back(rate_of(second));
        } else {
            seconds.push_back(rate_of(second));
            firsts.push_back(rate_of(first));
        }
    }
    const median_pair rates{median(firsts), median(seconds)};
    // The figures judged, printed whether or not they pass.
    std::printf("on %s threads, medians of %d: %s %.0f fetches/s, %s %.0f\n", first.threads.c_str(), rounds,
                first.name.c_str(), rates.first, second.name.c_str(), rates.second);
    return rates;
}

// The profiles a folder holds, each a file whose first line says what it
// is; taken away once counted.
int profiles_in(const std::filesystem::path &folder)
{
    int count = 0;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("profile.", 0) != 0) {
            continue;
        }
        std::ifstream file(entry.path());
        std::string first_line;
        std::getline(file, first_line);
        EXPECT_EQ("rwkind profile 1", first_line) << entry.path();
        ++count;
    }
    std::filesystem::remove_all(folder);
    return count;
}

class FetchTimingTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (processors_allowed() < needed_processors) {
            GTEST_SKIP() << "fewer than " << needed_processors << " processors to run on: " << processors_allowed();
        }
    }
};

// The control with its profile on fetches within a quarter of the
// control's rate on 8 threads, where one shared counter would double the
// time of a fetch. Measured on 15 idle processors it cost 14 %: each of a
// fetch's eight holds is counted and sampled, some 7 ns of work a hold.
TEST_F(FetchTimingTest, ProfileCostsUnderAQuarter)
{
    std::string folder = testing::TempDir() + "fetch_timing.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder.data()));
    fetch_setup profiled = under_kind("control", "8");
    profiled.name = "profiled";
    profiled.env.push_back("RWKIND_PROFILE=" + folder);
    const median_pair rates = side_by_side(profiled, under_kind("control", "8"));
    EXPECT_EQ(rounds, profiles_in(folder)) << "each profiled run writes one profile";
    EXPECT_GE(rates.first, 0.75 * rates.second)
        << "profiled " << rates.first << " fetches/s, the control " << rates.second;
}

TEST_F(FetchTimingTest, BiasedOutrunsControlOnEightThreads)
{
    const median_pair rates = side_by_side(under_kind("biased", "8"), under_kind("control", "8"));
    EXPECT_GE(rates.first, 1.8 * rates.second)
        << "biased " << rates.first << " fetches/s, the control " << rates.second;
}

// On one thread the biased read does one atomic step to glibc's two, but
// finds its lock's bias and lists its hold: it ran at 0.83 of the control
// on 15 idle processors.
TEST_F(FetchTimingTest, BiasedKeepsUpWithControlOnOneThread)
{
    const median_pair rates = side_by_side(under_kind("biased", "1"), under_kind("control", "1"));
    EXPECT_GE(rates.first, 0.75 * rates.second)
        << "biased " << rates.first << " fetches/s, the control " << rates.second;
}

} // namespace
