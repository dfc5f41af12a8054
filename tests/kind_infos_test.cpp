// The kinds as crossover's analysis sees them: reader-first is weighed
// against the mutex, the control is no guard, and reader-first's readers,
// not the mutex's, may sleep beside a writer; so may the biased lock's,
// which fall back on the same lock while a writer keeps the bias off.

#include "companions/crossover/measure/kind_infos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(KindInfosTest, NameTheKindsTheRuleAndTheControlAreAbout)
{
    const std::vector<kind_info> infos = kind_infos();
    std::vector<std::string> mutexes;
    std::vector<std::string> reader_firsts;
    std::vector<std::string> controls;
    std::vector<std::string> sleepers; // beside a writer
    for (const kind_info &info : infos) {
        if (info.mutex) {
            mutexes.emplace_back(info.name);
        }
        if (info.reader_first) {
            reader_firsts.emplace_back(info.name);
        }
        if (info.control) {
            controls.emplace_back(info.name);
        }
        if (info.sleeps_beside_writer) {
            sleepers.emplace_back(info.name);
        }
    }
    EXPECT_EQ(std::vector<std::string>{"mutex"}, mutexes);
    EXPECT_EQ(std::vector<std::string>{"reader-first"}, reader_firsts);
    EXPECT_EQ(std::vector<std::string>{"no guard"}, controls);
    EXPECT_EQ(1, std::count(sleepers.begin(), sleepers.end(), "reader-first"));
    EXPECT_EQ(1, std::count(sleepers.begin(), sleepers.end(), "biased"));
    EXPECT_EQ(0, std::count(sleepers.begin(), sleepers.end(), "mutex"));
    EXPECT_EQ(std::string("no guard"), infos.back().name) << "the control, last";
}

} // namespace
