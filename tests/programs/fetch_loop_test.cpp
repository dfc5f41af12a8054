// The fetch loop, the tests' own program through Debian's OpenSSL: its
// command line, as GNU tools read theirs, and a brief run of it, fetching and
// digesting, under every kind of the preload library.

#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

result_type run_fetch_loop(std::vector<std::string> args, std::vector<std::string> env = {})
{
    return run_program(FETCH_LOOP_PROGRAM, {.args = std::move(args), .env = std::move(env)});
}

// One line, a rate above 0 of what the run made.
bool prints_rate(const result_type &result, const std::string &made)
{
    return std::regex_match(result.out, std::regex("[1-9][0-9]* " + made + "/s\n"));
}

TEST(FetchLoop, HelpAndVersionGoToStdout)
{
    const result_type help = run_fetch_loop({"--help"});
    EXPECT_TRUE(exited_with(help, 0)) << "status " << help.status;
    EXPECT_EQ(0U, help.out.rfind("Usage: fetch_loop [OPTION]...\n", 0)) << help.out;
    EXPECT_EQ("", help.err);
    const result_type version = run_fetch_loop({"--version"});
    EXPECT_TRUE(exited_with(version, 0)) << "status " << version.status;
    EXPECT_EQ(0U, version.out.rfind(std::string("fetch_loop ") + APPLE_VERSION + "\n", 0)) << version.out;
    EXPECT_EQ("", version.err);
}

TEST(FetchLoop, BadArgumentPointsAtHelp)
{
    const std::vector<std::vector<std::string>> refused{{"--threads=0"},
                                                        {"--threads=1025"},
                                                        {"--threads=two"},
                                                        {"--seconds=0"},
                                                        {"--seconds=1h"},
                                                        {"--count=0"},
                                                        {"--count=-5"},
                                                        {"--threads"},
                                                        {"--digest=yes"},
                                                        {"--fetch"},
                                                        {"9"}};
    for (const std::vector<std::string> &args : refused) {
        SCOPED_TRACE(args.front());
        const result_type result = run_fetch_loop(args);
        EXPECT_TRUE(exited_with(result, 2)) << "status " << result.status;
        EXPECT_EQ("", result.out);
        EXPECT_NE(std::string::npos, result.err.find("Try 'fetch_loop --help' for more information.\n")) << result.err;
    }
}

// A count, not a time: the rate of a fixed number of fetches, or digests,
// on each of several threads.
TEST(FetchLoop, CountedRunPrintsItsRate)
{
    const result_type fetched = run_fetch_loop({"--threads=3", "--count=2000"});
    EXPECT_TRUE(exited_with(fetched, 0)) << "status " << fetched.status << ": " << fetched.err;
    EXPECT_TRUE(prints_rate(fetched, "fetches")) << fetched.out;
    EXPECT_EQ("", fetched.err);
    const result_type digested = run_fetch_loop({"--count=2000", "--digest", "--threads=3"});
    EXPECT_TRUE(exited_with(digested, 0)) << "status " << digested.status << ": " << digested.err;
    EXPECT_TRUE(prints_rate(digested, "digests")) << digested.out;
    EXPECT_EQ("", digested.err);
}

std::vector<std::string> kinds()
{
    std::vector<std::string> names;
    std::istringstream list(RWKIND_KINDS);
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return names;
}

class FetchLoopKindTest : public testing::TestWithParam<std::string> {};

// Two threads, briefly, with the library loaded and the kind named: the
// program's own line and status, and nothing on stderr, neither the
// library's nor the loader's.
TEST_P(FetchLoopKindTest, FetchesAndDigests)
{
    const std::vector<std::string> env{std::string("LD_PRELOAD=") + RWKIND_LIBRARY, "RWKIND=" + GetParam()};
    const result_type fetched = run_fetch_loop({"--threads=2", "--seconds=0.2"}, env);
    EXPECT_TRUE(exited_with(fetched, 0)) << "status " << fetched.status << ": " << fetched.err;
    EXPECT_TRUE(prints_rate(fetched, "fetches")) << fetched.out;
    EXPECT_EQ("", fetched.err);
    const result_type digested = run_fetch_loop({"--threads=2", "--seconds=0.2", "--digest"}, env);
    EXPECT_TRUE(exited_with(digested, 0)) << "status " << digested.status << ": " << digested.err;
    EXPECT_TRUE(prints_rate(digested, "digests")) << digested.out;
    EXPECT_EQ("", digested.err);
}

// A test's name takes no dash: writer_first.
std::string kind_test_name(const testing::TestParamInfo<std::string> &kind)
{
    return std::regex_replace(kind.param, std::regex("-"), "_");
}

INSTANTIATE_TEST_SUITE_P(FetchLoop, FetchLoopKindTest, testing::ValuesIn(kinds()), kind_test_name);

} // namespace
