// The profile's reader: a whole file read into its records, and each way a
// file can fail to be one given as an error, never thrown.

#include "companions/preload/profile_read.hpp"

#include "tests/profile/fresh_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Builds profile text from a few constant lines and checks what parse_profile, read_profile and
// read_profiles make of it. Two tests work on strings in memory: one full profile compared field
// by field, then a table of spoiled variants. The folder tests write such text to files through
// put and read it back by path, where a message gains the path in front. Messages are compared
// whole, so rewording one in the reader breaks these tests.
constexpr std::string_view process_line =
    "process pid=4242 kind=control seconds=1.250000 holds=17 threads=3 sample_every=64 locks=2\n";
// Neighbouring fields hold different numbers, so a reader that swapped two of them would fail. The
// trailing newer_key must not stop the line from being read.
constexpr std::string_view hot_lock =
    "lock at=0x7f00aa10 reads=12 writes=3 failed_tries=1 read_waits=2 read_wait_ns=900 write_waits=1 "
    "write_wait_ns=400 read_hold_p50_ns=30 read_hold_p99_ns=80 write_hold_p50_ns=50 write_hold_p99_ns=90 "
    "between_p50_ns=700 between_p99_ns=2000 most_readers=2 reader_threads=3 writer_threads=1 newer_key=7\n";
constexpr std::string_view cold_lock =
    "lock at=0x10 reads=2 writes=0 failed_tries=0 read_waits=0 read_wait_ns=0 write_waits=0 write_wait_ns=0 "
    "read_hold_p50_ns=0 read_hold_p99_ns=0 write_hold_p50_ns=0 write_hold_p99_ns=0 between_p50_ns=0 "
    "between_p99_ns=0 most_readers=0 reader_threads=1 writer_threads=0\n";
constexpr std::string_view header = "rwkind profile 1\n";

// The lines given, one after another.
std::string lines(std::initializer_list<std::string_view> each)
{
    std::string text;
    for (const std::string_view line : each) {
        text += line;
    }
    return text;
}

// Order and count matter: the header comes first, the process line precedes the locks, and its
// locks=2 matches the two lock lines. With one of them gone the reader reports 1 of 2.
std::string whole()
{
    return lines({header, process_line, hot_lock, cold_lock});
}

TEST(ProfileReadTest, ReadsEveryFieldAndPassesOverNewerOnes)
{
    profile_record record;
    std::string error;
    ASSERT_TRUE(parse_profile(whole() + "newer_record x=1\n", record, error)) << error;
    EXPECT_EQ(record.process.pid, 4242);
    EXPECT_EQ(record.process.kind, "control");
    EXPECT_DOUBLE_EQ(record.process.seconds, 1.25);
    EXPECT_EQ(record.process.holds, 17U);
    EXPECT_EQ(record.process.threads, 3U);
    EXPECT_EQ(record.process.sample_every, 64U);
    // The appended newer_record line must not count as a lock. A wrong count ends the test here,
    // before the entries are indexed.
    ASSERT_EQ(record.locks.size(), 2U);
    const profile_lock &hot = record.locks[0];
    EXPECT_EQ(hot.at, 0x7f00aa10U);
    EXPECT_EQ(hot.reads, 12U);
    EXPECT_EQ(hot.writes, 3U);
    EXPECT_EQ(hot.failed_tries, 1U);
    EXPECT_EQ(hot.read_waits, 2U);
    EXPECT_EQ(hot.read_wait_ns, 900U);
    EXPECT_EQ(hot.write_waits, 1U);
    EXPECT_EQ(hot.write_wait_ns, 400U);
    EXPECT_EQ(hot.read_hold_p50_ns, 30U);
    EXPECT_EQ(hot.read_hold_p99_ns, 80U);
    EXPECT_EQ(hot.write_hold_p50_ns, 50U);
    EXPECT_EQ(hot.write_hold_p99_ns, 90U);
    EXPECT_EQ(hot.between_p50_ns, 700U);
    EXPECT_EQ(hot.between_p99_ns, 2000U);
    EXPECT_EQ(hot.most_readers, 2U);
    EXPECT_EQ(hot.reader_threads, 3U);
    EXPECT_EQ(hot.writer_threads, 1U);
    EXPECT_EQ(record.locks[1].at, 0x10U);
}

struct bad_case {
    const char *what;
    std::string text;
    const char *error;
};

TEST(ProfileReadTest, SaysWhatIsWrongWithAFileThatIsNotAWholeProfile)
{
    const std::string full = whole();
    // Some texts are wrong in more than one way, and the message shows which check wins. The
    // foreign bytes lack a final newline yet are not called cut short; pid=x1 is reported though
    // locks= is missing too. Dropping 20 characters leaves the text ending in reader_threads,
    // without value or newline, and the newline is what counts. Line numbers start at 1 with the
    // header.
    const std::vector<bad_case> cases{
        {"empty", "", "not a profile"},
        {"foreign", "GIF89a\x01\x02", "not a profile"},
        {"another version", lines({"rwkind profile 2\n", process_line}), "a profile of another version"},
        {"cut in a line", full.substr(0, full.size() - 20), "cut short: its last line is not whole"},
        {"cut after a line", lines({header, process_line, hot_lock}), "cut short: 1 lock lines of 2"},
        {"no process line", std::string(header), "cut short: no process line"},
        {"lock first", lines({header, cold_lock, process_line}), "line 2: a lock line before the process line"},
        {"key missing", lines({header, "process pid=1 kind=control seconds=1.0 holds=1 threads=1\n"}),
         "line 2: no sample_every="},
        {"not a number", lines({header, "process pid=x1 kind=control seconds=1.0 holds=1 threads=1 sample_every=64\n"}),
         "line 2: pid=x1 is not a whole number"},
        {"bad address", lines({header, process_line, "lock at=12 reads=1\n"}), "line 3: at=12 is not an address"},
        {"no value", lines({header, "process pid\n"}), "line 2: a field is not key=value"},
    };
    for (const bad_case &each : cases) {
        // Fresh for each case, so a message left by an earlier one cannot satisfy the comparison.
        profile_record record;
        std::string error;
        EXPECT_FALSE(parse_profile(each.text, record, error)) << each.what;
        EXPECT_EQ(error, each.error) << each.what;
    }
}

class ProfileFolderTest : public FreshFolderTest {
protected:
    void put(const std::string &name, const std::string &text) const
    {
        // The temporary stream dies at the end of the statement, which flushes and closes the file
        // before a test reads it.
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
};

// Every profile.<pid> by pid, the broken ones as errors naming their file,
// anything else in the folder passed over.
TEST_F(ProfileFolderTest, ReadsEveryProfileAndNamesTheBrokenOnes)
{
    put("profile.300", whole());
    put("profile.20", whole());
    // No newline ends this text, so it fails as cut short while its two whole neighbours are still
    // read.
    put("profile.21", "rwkind profile 1\nprocess pid=21");
    put("notes.txt", "not read");
    const profile_folder_reading reading = read_profiles(folder);
    ASSERT_EQ(reading.records.size(), 2U);
    EXPECT_EQ(reading.records[0].path, folder + "/profile.20");
    EXPECT_EQ(reading.records[1].path, folder + "/profile.300");
    ASSERT_EQ(reading.errors.size(), 1U);
    EXPECT_EQ(reading.errors[0], folder + "/profile.21: cut short: its last line is not whole");
}

TEST_F(ProfileFolderTest, NamesAFileOrFolderThatCannotBeOpened)
{
    const profile_reading one = read_profile(folder + "/profile.1");
    EXPECT_EQ(one.error, folder + "/profile.1: No such file or directory");
    // A folder that cannot be opened is reported in the same errors list as a broken file.
    const profile_folder_reading all = read_profiles(folder + "/missing");
    ASSERT_EQ(all.errors.size(), 1U);
    EXPECT_EQ(all.errors[0], folder + "/missing: No such file or directory");
}

} // namespace
