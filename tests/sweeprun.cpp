/*
 * Runs the crossover program as a child process and turns the JSON it writes into rates, counts
 * and rows keyed by kind, hold and readers. A run gets a temporary folder, the program writes its
 * file there, and the text is read into memory before the folder is removed, then matched line by
 * line. Trouble on the way is recorded as a test failure without throwing, so callers may get a
 * partly filled result. One seeded sweep is kept for the whole process and shared by the tests
 * that ask for it.
 */
#include "tests/sweeprun.hpp"

#include "locks/median.hpp"
#include "tests/runprogram.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <sstream>
#include <system_error>

double median(std::vector<double> values)
{
    return medianof(std::span(values));
}

int firstprocessor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE}; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                return static_cast<int>(cpu);
            }
        }
    }
    // Recording a failure does not leave the function, so a processor number is still returned.
    ADD_FAILURE() << "no processor to run on";
    return 0;
}

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each window or row has to stand on one line with its fields in this order; a line matching
// neither pattern is passed over silently. A window opens with its repetition and a row with its
// kind, so no object fits both.
void readjson(Sweep &measured)
{
    // steal_ns is null where the machine does not say.
    const std::regex windowline(R"re(\{"repetition": \d+, "kind": "([^"]+)", "hold_ns": (\d+), "readers": (\d+), )re"
                                R"re("steal_ns": (?:-?\d+|null), "marks": \[([^\]]*)\], "reads": \[([0-9, ]+)\])re");
    const std::regex rowline(R"re(\{"kind": "([^"]+)", "hold_ns": (\d+), "readers": (\d+), "reads_per_s": ([^,]+), )re"
                             R"re(.*"efficiency": ([^,]+), .*"marked": (\d+)\})re");
    std::istringstream lines(measured.json);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, windowline)) {
            const Key key{match[1], std::stol(match[2]), std::stol(match[3])};
            measured.order.push_back(key);
            ++measured.windows[key];
            // A marked window still counts in order and windows but gives no rate, so a case with
            // only marked windows has no entry in rates.
            if (!match[4].str().empty()) {
                ++measured.markedwindows;
                continue;
            }
            double reads = 0;
            std::istringstream counts(match[5].str());
            for (std::string count; std::getline(counts, count, ',');) {
                reads += std::stod(count);
            }
            // The readers' counts are summed first: "100, 150" gives 250 reads, divided by
            // windowseconds. The rate holds only if the run's --window is that same length.
            measured.rates[key].push_back(reads / windowseconds);
        } else if (std::regex_search(line, match, rowline)) {
            measured.rows[{match[1], std::stol(match[2]), std::stol(match[3])}] = {match[4], match[5],
                                                                                   std::stol(match[6])};
        }
    }
}

} // namespace

Sweep runsweep(const std::vector<std::string> &args, std::optional<int> pin)
{
    Sweep measured;
    // A folder of the run's own: suites side by side never read each other's.
    std::string folder = testing::TempDir() + "crossover_test.XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
    if (mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder in " << testing::TempDir();
        return measured;
    }
    const std::string json = folder + "/sweep.json";
    std::vector<std::string> all;
    // When pinned, taskset is the program started, and crossover's path becomes an argument ahead
    // of its own.
    if (pin.has_value()) {
        all = {"-c", std::to_string(pin.value()), CROSSOVER_PROGRAM};
    }
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--out=" + json);
    const Result run = runprogram(pin.has_value() ? "/usr/bin/taskset" : CROSSOVER_PROGRAM,
                                  {.args = all, .deadline = std::chrono::seconds(120)});
    EXPECT_TRUE(exitedwith(run, 0)) << "status " << run.status << run.err;
    EXPECT_EQ("", run.err);
    measured.out = run.out;
    measured.json = slurp(json);
    readjson(measured);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    EXPECT_FALSE(error) << folder << ": " << error.message();
    return measured;
}

const Sweep &sweep()
{
    static const Sweep result = runsweep({"--repetitions=10", "--window=5", "--seed=1"});
    return result;
}

std::optional<double> numberafter(const std::string &json, const std::string &key, std::size_t from)
{
    // The value starts after the key, two quotes, a colon and a space, hence the 4 added below.
    const std::size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) {
        ADD_FAILURE() << key << " not in the JSON";
        return std::nullopt;
    }
    const std::string value = json.substr(at + key.size() + 4, 16);
    // A null gives nothing without a failure, unlike a key that is absent.
    if (value.rfind("null", 0) == 0) {
        return std::nullopt;
    }
    return std::stod(value);
}
