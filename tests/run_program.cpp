// A program run as a process for the tests, by posix_spawn: its stdout and
// stderr set up as each test asks (a pipe, /dev/full, closed, a broken pipe
// or a terminal), drained into the result, and how it ended.

#include "tests/run_program.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

// Reads both pipes until they close, within a deadline.
void drain(int out_fd, int err_fd, std::chrono::milliseconds timeout, result_type *result)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string *, 2> into{&result->out, &result->err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result->timed_out = true;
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
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // End of file, or EIO from a terminal whose other side has closed.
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

// A pseudo-terminal: the test's side, and the terminal side for the program.
struct terminal_output {
    int master = -1;
    int terminal = -1;
};

terminal_output open_terminal()
{
    terminal_output result;
    result.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(result.master, 0) << "no pseudo-terminal";
    if (result.master < 0) {
        return result;
    }
    std::array<char, 64> name{};
    if (grantpt(result.master) == 0 && unlockpt(result.master) == 0 &&
        ptsname_r(result.master, name.data(), name.size()) == 0) {
        result.terminal = open(name.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    EXPECT_GE(result.terminal, 0) << "cannot open the terminal side";
    return result;
}

// The terminal side of a pseudo-terminal whose other side is already closed.
int hung_up_tty()
{
    const terminal_output terminal = open_terminal();
    if (terminal.master >= 0) {
        close(terminal.master);
    }
    return terminal.terminal;
}

// Sets up stdout, stderr and stdin; returns a descriptor of the test's that
// must be closed once the program has started, or -1.
int redirect(posix_spawn_file_actions_t *actions, const options_type &options, std::array<int, 2> *out, int err_fd)
{
    int extra = -1;
    switch (options.output) {
    case output_type::captured:
        posix_spawn_file_actions_adddup2(actions, (*out)[1], STDOUT_FILENO);
        break;
    case output_type::dev_full:
        posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case output_type::closed:
        posix_spawn_file_actions_addclose(actions, STDOUT_FILENO);
        break;
    case output_type::broken_pipe:
        close((*out)[0]);
        (*out)[0] = -1;
        posix_spawn_file_actions_adddup2(actions, (*out)[1], STDOUT_FILENO);
        break;
    case output_type::hung_up_tty:
        extra = hung_up_tty();
        posix_spawn_file_actions_adddup2(actions, extra, STDOUT_FILENO);
        break;
    case output_type::full_then_fd3:
        posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(actions, (*out)[1], 3);
        break;
    }
    posix_spawn_file_actions_adddup2(actions, err_fd, STDERR_FILENO);
    if (options.closed_input) {
        posix_spawn_file_actions_addclose(actions, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    return extra;
}

// The program's stderr, read end then write end: a pipe, or a terminal
// of the size asked for.
std::array<int, 2> open_err(const options_type &options)
{
    std::array<int, 2> err{-1, -1};
    if (!options.terminal_err) {
        EXPECT_EQ(0, pipe2(err.data(), O_CLOEXEC));
        return err;
    }
    const terminal_output terminal = open_terminal();
    err = {terminal.master, terminal.terminal};
    if (options.columns > 0) {
        const winsize size{.ws_row = 24, .ws_col = options.columns, .ws_xpixel = 0, .ws_ypixel = 0};
        EXPECT_EQ(0, ioctl(terminal.master, TIOCSWINSZ, &size));
    }
    return err;
}

// Whatever the test runner does with SIGPIPE, the program starts with the
// action asked for. An ignored signal stays ignored across exec.
void set_sigpipe(posix_spawnattr_t *attributes, const options_type &options)
{
    sigset_t defaults;
    sigemptyset(&defaults);
    if (!options.ignore_sigpipe) {
        sigaddset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(attributes, &defaults);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF);
}

} // namespace

result_type run_program(const char *program, const options_type &options)
{
    std::array<int, 2> out{-1, -1};
    EXPECT_EQ(0, pipe2(out.data(), O_CLOEXEC));
    const std::array<int, 2> err = open_err(options);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int extra = redirect(&actions, options, &out, err[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    set_sigpipe(&attributes, options);
    // Ignored here for the spawn, so that a program asked to ignore it
    // inherits that; set_sigpipe resets it for the others.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    sigaction(SIGPIPE, &ignore, &saved);

    std::vector<std::string> args{options.name.value_or(program)};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env(options.env);
    for (char **entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    const std::vector<char *> argv = pointers(&args);
    const std::vector<char *> envp = pointers(&env);

    result_type result;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    sigaction(SIGPIPE, &saved, nullptr);
    close(out[1]);
    close(err[1]);
    if (extra >= 0) {
        close(extra);
    }
    EXPECT_EQ(0, spawned) << "cannot start " << program;
    if (spawned == 0) {
        drain(out[0], err[0], options.deadline, &result);
        if (result.timed_out) {
            kill(pid, SIGKILL);
        }
        waitpid(pid, &result.status, 0);
    }
    if (out[0] >= 0) {
        close(out[0]);
    }
    close(err[0]);
    EXPECT_FALSE(result.timed_out) << program << " did not end";
    return result;
}

bool exited_with(const result_type &result, int code)
{
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}
