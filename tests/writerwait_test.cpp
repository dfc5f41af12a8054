// Runs writerwait as a process. What it measures depends on the machine, so
// the tests check only what holds on any: the table's form, and that every
// ask was either granted or starved.

#include "runprogram.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Row {
    std::string name;
    long asked = -1;
    long granted = -1;
    long starved = -1;
    double median = -1;
    double longest = -1;
    long reads = -1;
};

// The row that begins with label, or a row of -1 if there is none.
Row rowof(const std::string &out, const char *label)
{
    const std::string name = label;
    Row row;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + " ", 0) == 0) {
            std::istringstream fields(line.substr(name.size()));
            row.name = name;
            fields >> row.asked >> row.granted >> row.starved >> row.median >> row.longest >> row.reads;
        }
    }
    return row;
}

TEST(WriterwaitTest, EveryAskIsGrantedOrStarvedOnBothLocks)
{
    const Result result = runprogram(WRITERWAIT_PROGRAM, {.args = {"2"}});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
    EXPECT_EQ(0U, result.out.find("2 readers, each holding the read hold for 10 us at a time;")) << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("lock                    asked  granted  starved  median us  longest us     reads\n"))
        << result.out;
    for (const char *name : {"reader-first (default)", "writer-first"}) {
        const Row row = rowof(result.out, name);
        EXPECT_EQ(name, row.name) << result.out;
        // One ask at least, and one a millisecond at most, in the second of asking.
        EXPECT_GE(row.asked, 1) << name;
        EXPECT_LE(row.asked, 1000) << name;
        EXPECT_EQ(row.asked, row.granted + row.starved) << name;
        EXPECT_GE(row.median, 0) << name;
        EXPECT_GE(row.longest, row.median) << name;
        EXPECT_GT(row.reads, 0) << name;
    }
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80U) << line;
    }
}

} // namespace
