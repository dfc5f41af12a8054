#include "tests/sweep_run.hpp"

#include "common/median.hpp"
#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <system_error>

double median(std::vector<double> values)
{
    return median_of(std::span(values));
}

int first_processor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE}; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                return static_cast<int>(cpu);
            }
        }
    }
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

// A window or a row's case, as the JSON names it.
key_type key_of(const nlohmann::json &item)
{
    return {item.at("kind").get<std::string>(), item.at("hold_ns").get<long>(), item.at("readers").get<long>()};
}

// Reads the windows and rows back; a field missing or of the wrong type
// throws, and the test that asked fails.
void read_json(sweep_type &measured)
{
    measured.document = nlohmann::json::parse(measured.json, nullptr, false);
    const nlohmann::json &all = measured.document;
    if (!all.is_object()) {
        ADD_FAILURE() << "not JSON: " << measured.json.substr(0, 200);
        return;
    }
    for (const nlohmann::json &win : all.at("windows")) {
        const key_type key = key_of(win);
        // A retry follows its repetition's marked windows, in their order:
        // the cases and their order are the first attempts'.
        if (win.at("attempt").get<long>() == 0) {
            measured.order.push_back(key);
            ++measured.windows[key];
        }
        if (!win.at("marks").empty()) {
            ++measured.marked_windows;
            continue;
        }
        double reads = 0;
        for (const nlohmann::json &count : win.at("reads")) {
            reads += count.get<double>();
        }
        measured.rates[key].push_back(reads / window_seconds);
    }
    for (const nlohmann::json &row : all.at("rows")) {
        measured.rows[key_of(row)] = {figure_of(row.at("reads_per_s")), figure_of(row.at("efficiency")),
                                      row.at("marked").get<long>()};
    }
}

} // namespace

namespace {

// Runs crossover with args and --out, pinned to pin if given, in a folder of
// the run's own, removed before this returns: what it printed and wrote.
result_type run_writing_json(const std::vector<std::string> &args, std::optional<int> pin, std::string *written)
{
    // A folder of the run's own: suites side by side never read each other's.
    std::string folder = testing::TempDir() + "crossover_test.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder in " << testing::TempDir();
        return {};
    }
    const std::string json = folder + "/sweep.json";
    std::vector<std::string> all;
    if (pin.has_value()) {
        all = {"-c", std::to_string(pin.value()), CROSSOVER_PROGRAM};
    }
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--out=" + json);
    result_type run = run_program(pin.has_value() ? "/usr/bin/taskset" : CROSSOVER_PROGRAM,
                                  {.args = all, .deadline = std::chrono::seconds(120)});
    *written = slurp(json);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    EXPECT_FALSE(error) << folder << ": " << error.message();
    return run;
}

} // namespace

sweep_type run_sweep(const std::vector<std::string> &args, std::optional<int> pin)
{
    sweep_type measured;
    const result_type run = run_writing_json(args, pin, &measured.json);
    EXPECT_TRUE(exited_with(run, 0)) << "status " << run.status << run.err;
    EXPECT_EQ("", run.err);
    measured.out = run.out;
    read_json(measured);
    return measured;
}

workload_run run_workload(const std::vector<std::string> &args, std::optional<int> pin)
{
    std::vector<std::string> all{"--workload"};
    all.insert(all.end(), args.begin(), args.end());
    workload_run measured;
    std::string json;
    measured.run = run_writing_json(all, pin, &json);
    measured.document = nlohmann::json::parse(json, nullptr, false);
    return measured;
}

long processors_allowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set);
}

namespace {

sweep_type seeded_sweep(int count)
{
    return run_sweep({"--repetitions=" + std::to_string(count), "--window=5", "--seed=1"});
}

} // namespace

const sweep_type &sweep()
{
    static const sweep_type result = seeded_sweep(repetitions);
    return result;
}

const sweep_type &brief_sweep()
{
    static const sweep_type result = seeded_sweep(brief_repetitions);
    return result;
}

std::optional<double> figure_of(const nlohmann::json &value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    EXPECT_TRUE(value.is_number()) << value;
    return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
}
