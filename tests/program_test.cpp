// Runs the program as a process and checks everything it shows the outside:
// the bytes on stdout and stderr and how it ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace {

constexpr const char *expected = "sum = 102\nx = 90,y = 12\n";

enum class Output { captured, devfull, closed, brokenpipe };

struct Options {
    std::vector<std::string> args{};
    std::vector<std::string> env{}; // added to the test's own environment
    Output output = Output::captured;
    bool closedinput = false;
};

struct Result {
    std::string out;
    std::string err;
    int status = -1;
    bool timedout = false;
};

// Reads both pipes until they close, within a deadline.
void drain(int outfd, int errfd, Result *result)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::array<pollfd, 2> fds{pollfd{outfd, POLLIN, 0}, pollfd{errfd, POLLIN, 0}};
    std::array<std::string *, 2> into{&result->out, &result->err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result->timedout = true;
            return;
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
            }
        }
    }
}

// The pointers that posix_spawn takes, into strings that outlive the call.
std::vector<char *> pointers(std::vector<std::string> *strings)
{
    std::vector<char *> result;
    result.reserve(strings->size() + 1);
    for (auto &string : *strings) {
        result.push_back(string.data());
    }
    result.push_back(nullptr);
    return result;
}

void redirect(posix_spawn_file_actions_t *actions, const Options &options, std::array<int, 2> *out, int errfd)
{
    switch (options.output) {
    case Output::captured:
        posix_spawn_file_actions_adddup2(actions, (*out)[1], STDOUT_FILENO);
        break;
    case Output::devfull:
        posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Output::closed:
        posix_spawn_file_actions_addclose(actions, STDOUT_FILENO);
        break;
    case Output::brokenpipe:
        // The reader is gone before the program starts.
        close((*out)[0]);
        (*out)[0] = -1;
        posix_spawn_file_actions_adddup2(actions, (*out)[1], STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(actions, errfd, STDERR_FILENO);
    if (options.closedinput) {
        posix_spawn_file_actions_addclose(actions, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
}

Result runapple(const Options &options = {})
{
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    EXPECT_EQ(0, pipe2(out.data(), O_CLOEXEC));
    EXPECT_EQ(0, pipe2(err.data(), O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(&actions, options, &out, err[1]);

    // Whatever the test runner ignores, the program starts with the default
    // action for SIGPIPE, as it does from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args{APPLE_PROGRAM};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env(options.env);
    for (char **entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    const std::vector<char *> argv = pointers(&args);
    const std::vector<char *> envp = pointers(&env);

    Result result;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, APPLE_PROGRAM, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    EXPECT_EQ(0, spawned) << "cannot start " << APPLE_PROGRAM;
    if (spawned == 0) {
        drain(out[0], err[0], &result);
        if (result.timedout) {
            kill(pid, SIGKILL);
        }
        waitpid(pid, &result.status, 0);
    }
    if (out[0] >= 0) {
        close(out[0]);
    }
    close(err[0]);
    EXPECT_FALSE(result.timedout) << "the program did not end";
    return result;
}

bool exitedwith(const Result &result, int code)
{
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

TEST(ProgramTest, PrintsTheSumThenTheSwappedPair)
{
    const Result result = runapple();
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
}

struct Case {
    const char *name;
    Options options;
    const char *message = "";
};

std::string casename(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// The program reads no arguments, environment or input: none of them changes a byte.
class ProgramInputTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramInputTest, ChangesNothing)
{
    const Result result = runapple(GetParam().options);
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(exitedwith(result, 0)) << "status " << result.status;
}

INSTANTIATE_TEST_SUITE_P(ProgramTest, ProgramInputTest,
                         ::testing::Values(Case{"Help", {.args = {"--help"}}},
                                           Case{"FormatArguments", {.args = {"1", "2", "%s%n", ""}}},
                                           Case{"Environment", {.env = {"LC_ALL=de_DE.UTF-8", "POSIXLY_CORRECT=1"}}},
                                           Case{"ClosedInput", {.closedinput = true}}),
                         casename);

TEST(ProgramTest, EveryRunInARowPrintsTheSameTwoLines)
{
    int wrong = 0;
    constexpr int runs = 200;
    for (int i = 0; i < runs; ++i) {
        const Result result = runapple();
        if (result.out != expected || !result.err.empty() || !exitedwith(result, 0)) {
            ADD_FAILURE() << "run " << i << ": stdout \"" << result.out << "\", stderr \"" << result.err
                          << "\", status " << result.status;
            if (++wrong == 5) {
                break;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

class ProgramFailureTest : public ::testing::TestWithParam<Case> {};

// A failure shows as one line on stderr and status 1, never as a wrong line on stdout.
TEST_P(ProgramFailureTest, SaysWhatFailedAndExitsWithOne)
{
    const Result result = runapple(GetParam().options);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(GetParam().message, result.err);
    EXPECT_TRUE(exitedwith(result, 1)) << "status " << result.status;
}

std::vector<std::string> fault(const char *call)
{
    return {std::string("LD_PRELOAD=") + APPLE_FAULTS, std::string("APPLE_FAULT=") + call};
}

INSTANTIATE_TEST_SUITE_P(
    ProgramTest, ProgramFailureTest,
    ::testing::Values(
        Case{"FullDevice", {.output = Output::devfull}, "apple: standard output: No space left on device\n"},
        Case{"ClosedOutput", {.output = Output::closed}, "apple: standard output: Bad file descriptor\n"},
        Case{"LockInit",
             {.env = fault("pthread_rwlock_init:1")},
             "apple: pthread_rwlock_init: Cannot allocate memory\n"},
        Case{"FirstStart",
             {.env = fault("pthread_create:1")},
             "apple: pthread_create: Resource temporarily unavailable\n"},
        // The swapping thread is already running and must be joined.
        Case{"SecondStart",
             {.env = fault("pthread_create:2")},
             "apple: pthread_create: Resource temporarily unavailable\n"},
        Case{"FirstJoin", {.env = fault("pthread_join:1")}, "apple: pthread_join: Invalid argument\n"},
        Case{"SecondJoin", {.env = fault("pthread_join:2")}, "apple: pthread_join: Invalid argument\n"}),
    casename);

TEST(ProgramTest, ReaderThatLeftEndsTheRunQuietly)
{
    const Result result = runapple({.output = Output::brokenpipe});
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGPIPE) << "status " << result.status;
}

} // namespace
