// exact_holds run under the preload library with the profile on: the
// profile it writes, read back by the profile's reader, counts exactly the
// holds and failed tries the program takes, lock by lock, and at least the
// waits it forces; the forked child's holds are in its own file alone.

#include "companions/preload/profile_read.hpp"
#include "tests/profile/fresh_folder.hpp"
#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct expected_lock {
    std::uint64_t reads;
    std::uint64_t writes;
    std::uint64_t failed_tries;
    std::uint64_t reader_threads;
    std::uint64_t writer_threads;
    std::uint64_t read_waits_at_least;
    std::uint64_t write_waits_at_least;
};

// Each lock's line by the order of the locks' first holds, which is not
// the file's: the locks are told apart by their counts.
const profile_lock *line_with(const profile_record &record, std::uint64_t reads)
{
    for (const profile_lock &lock : record.locks) {
        if (lock.reads == reads) {
            return &lock;
        }
    }
    return nullptr;
}

void expect_lock(const profile_record &record, const char *name, const expected_lock &expected)
{
    const profile_lock *line = line_with(record, expected.reads);
    ASSERT_NE(line, nullptr) << name << ": no lock with " << expected.reads << " reads in " << record.path;
    EXPECT_EQ(line->writes, expected.writes) << name;
    EXPECT_EQ(line->failed_tries, expected.failed_tries) << name;
    EXPECT_EQ(line->reader_threads, expected.reader_threads) << name;
    EXPECT_EQ(line->writer_threads, expected.writer_threads) << name;
    EXPECT_GE(line->read_waits, expected.read_waits_at_least) << name;
    EXPECT_GE(line->write_waits, expected.write_waits_at_least) << name;
}

using ProfileExactTest = FreshFolderTest;

TEST_F(ProfileExactTest, CountsEveryHoldTheProgramTakes)
{
    options_type options;
    // Every symbol bound at the start: an asker that sleeps after it said
    // it asks sleeps in its ask, not in the dynamic linker.
    options.env = {"LD_PRELOAD=" + std::string(RWKIND_LIBRARY), "RWKIND_PROFILE=" + folder, "LD_BIND_NOW=1", "RWKIND="};
    const result_type result = run_program(EXACT_HOLDS_PROGRAM, options);
    ASSERT_TRUE(exited_with(result, 0)) << result.err;
    EXPECT_EQ(result.err, "");
    const profile_folder_reading reading = read_profiles(folder);
    for (const std::string &error : reading.errors) {
        ADD_FAILURE() << error;
    }
    ASSERT_TRUE(reading.errors.empty());
    ASSERT_EQ(reading.records.size(), 2U) << "the program's file and its child's";
    // The child's pid is the greater in all but a wrapped pid space: tell
    // them apart by what they hold.
    const bool child_first = reading.records[0].process.holds < reading.records[1].process.holds;
    const profile_record &parent = reading.records[child_first ? 1 : 0];
    const profile_record &child = reading.records[child_first ? 0 : 1];

    //                                        reads writes failed readers writers waits
    expect_lock(parent, "by_initializer", {1530, 27, 0, 5, 2, 0, 0});
    expect_lock(parent, "writer_first", {304, 44, 0, 5, 5, 2, 2});
    expect_lock(parent, "initialised", {261, 105, 2, 3, 2, 0, 0});
    EXPECT_EQ(parent.locks.size(), 3U) << "the lock never held has no line";
    EXPECT_EQ(parent.process.holds, 2271U);
    EXPECT_EQ(parent.process.threads, 16U);
    EXPECT_EQ(parent.process.kind, "control");
    EXPECT_GT(parent.process.seconds, 0);

    ASSERT_EQ(child.locks.size(), 2U);
    EXPECT_EQ(child.process.holds, 9U);
    EXPECT_EQ(child.process.threads, 1U);
    expect_lock(child, "by_initializer in the child", {7, 0, 0, 1, 0, 0, 0});
    expect_lock(child, "initialised in the child", {0, 2, 0, 0, 1, 0, 0});
}

// A folder the profile cannot write to: one line naming the file, and the
// program's own status.
TEST_F(ProfileExactTest, NamesTheFileItCannotWriteAndKeepsTheStatus)
{
    options_type options;
    const std::string missing = folder + "/missing";
    options.env = {"LD_PRELOAD=" + std::string(RWKIND_LIBRARY), "RWKIND_PROFILE=" + missing, "LD_BIND_NOW=1",
                   "RWKIND="};
    const result_type result = run_program(EXACT_HOLDS_PROGRAM, options);
    EXPECT_TRUE(exited_with(result, 0)) << result.err;
    EXPECT_NE(result.err.find("librwkind: cannot write the profile " + missing + "/profile."), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(": No such file or directory\n"), std::string::npos) << result.err;
}

} // namespace
