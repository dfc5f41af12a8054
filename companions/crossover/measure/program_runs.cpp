// A program run under a kind: fork and exec with no shell, its stdout and
// stderr read through pipes, its threads' waits to run polled from
// /proc/<pid>/task, and its process group killed once its time is up.

#include "companions/crossover/measure/program_runs.hpp"

#include "companions/crossover/measure/machine.hpp"
#include "locks/clock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

// How often the threads' waits are read while the program runs, and how
// long its pipes may stay open once it has ended (a grandchild holding them).
constexpr int poll_ms = 5;
constexpr std::int64_t linger_ns = 200'000'000;

// An error number's text, as the C library gives it.
std::string error_text(int error)
{
    std::array<char, 128> text{};
    return strerror_r(error, text.data(), text.size());
}

// The environment of the run: the caller's, less the variables the library
// reads, then those set for this run; LD_PRELOAD the library, then the user's.
std::vector<std::string> run_environment(const program_launch &launch, const char *kind, const std::string &profile)
{
    std::vector<std::string> env;
    for (char **each = environ; *each != nullptr; ++each) {
        const std::string entry(*each);
        const bool ours = entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("RWKIND=", 0) == 0 ||
                          entry.rfind("RWKIND_PROFILE=", 0) == 0;
        if (!ours) {
            env.push_back(entry);
        }
    }
    env.push_back("LD_PRELOAD=" + launch.library + (launch.user_preload.empty() ? "" : ":" + launch.user_preload));
    env.push_back(std::string("RWKIND=") + kind);
    if (!profile.empty()) {
        env.push_back("RWKIND_PROFILE=" + profile);
    }
    return env;
}

std::vector<char *> pointers(std::vector<std::string> *strings)
{
    std::vector<char *> list;
    for (std::string &each : *strings) {
        list.push_back(each.data());
    }
    list.push_back(nullptr);
    return list;
}

// The child: a group of its own, stdin from /dev/null, the pipes as its
// stdout and stderr; only async-signal-safe calls from here on.
[[noreturn]] void exec_child(char *const *argv, char *const *envp, int out, int err)
{
    static_cast<void>(setpgid(0, 0));
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (none >= 0) {
        static_cast<void>(dup2(none, STDIN_FILENO));
    }
    static_cast<void>(dup2(out, STDOUT_FILENO));
    static_cast<void>(dup2(err, STDERR_FILENO));
    execvpe(argv[0], argv, envp);
    const int error = errno;
    const char *why = strerror(error); // NOLINT(concurrency-mt-unsafe): the child has one thread
    for (const char *piece : {"crossover: cannot run the command: ", why, "\n"}) {
        // A child whose stderr fails has nowhere left to say so.
        if (write(STDERR_FILENO, piece, std::strlen(piece)) < 0) {
            break;
        }
    }
    _exit(127);
}

// Each thread's wait to run so far, from /proc/<pid>/task/*/schedstat's
// second field, into waits by thread: the last seen of each is kept.
void poll_waits(pid_t pid, std::map<long, std::int64_t> *waits)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return;
    }
    // One thread reads the folder.
    // cppcheck-suppress readdirCalled
    while (const dirent *entry = readdir(folder)) { // NOLINT(concurrency-mt-unsafe): one thread reads it
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string path = tasks + "/" + entry->d_name + "/schedstat";
        FILE *stat = std::fopen(path.c_str(), "re");
        if (stat == nullptr) {
            continue;
        }
        unsigned long long ran = 0;
        unsigned long long waited = 0;
        // NOLINTNEXTLINE(cert-err34-c): the kernel's own counters, and both must convert
        if (std::fscanf(stat, "%llu %llu", &ran, &waited) == 2) {
            (*waits)[std::strtol(entry->d_name, nullptr, 10)] = static_cast<std::int64_t>(waited);
        }
        static_cast<void>(std::fclose(stat));
    }
    static_cast<void>(closedir(folder));
}

// Reads what is there on fd into kept: at most most bytes, its start, or
// with tail its end. False once the pipe is at its end.
bool drain(int fd, std::string *kept, std::size_t most, bool tail)
{
    std::array<char, 65536> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (got == 0) {
        return false;
    }
    kept->append(buffer.data(), static_cast<std::size_t>(got));
    if (kept->size() > most) {
        if (tail) {
            kept->erase(0, kept->size() - most);
        } else {
            kept->resize(most);
        }
    }
    return true;
}

// The run being watched: its pipes, its waits, and how it ended.
struct watched_run {
    pid_t pid = 0;
    std::array<int, 2> fds{-1, -1}; // stdout's and stderr's reading ends
    int pid_fd = -1;                // readable once the program has ended, where the kernel has pidfds
    std::int64_t deadline = 0;
    std::map<long, std::int64_t> waits;
    bool timed_out = false;
    int status = 0;
    std::int64_t reaped_ns = 0; // when it was found ended
};

// Reads what is ready of each pipe, and closes a pipe at its end.
void read_pipes(watched_run *run, const std::array<pollfd, 3> &polled, program_outcome *outcome, bool keep_output)
{
    std::string dropped;
    for (std::size_t i = 0; i < run->fds.size(); ++i) {
        if (run->fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::string *into = i == 1 ? &outcome->trial.err_tail : keep_output ? &outcome->out : &dropped;
            if (!drain(run->fds[i], into, i == 1 ? kept_err_bytes : kept_out_bytes, i == 1)) {
                static_cast<void>(close(run->fds[i]));
                run->fds[i] = -1;
            }
            dropped.clear();
        }
    }
}

// Watches the run until it ends and its pipes close, or its time is up:
// then its group is killed, and pipes a grandchild holds open are let go.
void watch(watched_run *run, program_outcome *outcome, bool keep_output)
{
    bool reaped = false;
    while (!reaped || run->fds[0] >= 0 || run->fds[1] >= 0) {
        std::array<pollfd, 3> polled{
            {{run->fds[0], POLLIN, 0}, {run->fds[1], POLLIN, 0}, {reaped ? -1 : run->pid_fd, POLLIN, 0}}};
        static_cast<void>(poll(polled.data(), polled.size(), poll_ms));
        const std::int64_t now = monotonic_ns();
        read_pipes(run, polled, outcome, keep_output);
        if (!reaped) {
            poll_waits(run->pid, &run->waits);
            reaped = waitpid(run->pid, &run->status, WNOHANG) == run->pid;
            run->reaped_ns = now;
        }
        if ((!reaped && now > run->deadline) || (reaped && now - run->reaped_ns > linger_ns)) {
            run->timed_out = run->timed_out || !reaped;
            static_cast<void>(kill(-run->pid, SIGKILL));
            if (!reaped) {
                static_cast<void>(waitpid(run->pid, &run->status, 0));
                reaped = true;
                run->reaped_ns = now;
            }
            for (int &fd : run->fds) {
                if (fd >= 0) {
                    static_cast<void>(close(fd));
                    fd = -1;
                }
            }
        }
    }
    if (run->pid_fd >= 0) {
        static_cast<void>(close(run->pid_fd));
    }
}

// How the run ended, into its trial.
void ended(const watched_run &run, program_trial *trial)
{
    if (run.timed_out) {
        trial->end = run_end::timed_out;
    } else if (WIFSIGNALED(run.status)) {
        trial->end = run_end::signalled;
        trial->code = WTERMSIG(run.status);
    } else {
        trial->end = run_end::exited;
        trial->code = WEXITSTATUS(run.status);
    }
    for (const auto &[thread, wait] : run.waits) {
        trial->waits.push_back(wait);
    }
}

} // namespace

program_outcome run_once(const program_launch &launch, const char *kind, const std::string &profile)
{
    program_outcome outcome;
    std::vector<std::string> env = run_environment(launch, kind, profile);
    std::vector<std::string> args = launch.args;
    const std::vector<char *> envp = pointers(&env);
    const std::vector<char *> argv = pointers(&args);
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
        outcome.trial.err_tail = "crossover: pipe: " + error_text(errno) + "\n";
        return outcome;
    }
    const std::vector<int> processors = allowed_processors();
    const std::int64_t steal_before = steal_ns_of(processors);
    const std::int64_t start = monotonic_ns();
    watched_run run;
    run.pid = fork();
    if (run.pid == 0) {
        exec_child(argv.data(), envp.data(), out[1], err[1]);
    }
    static_cast<void>(close(out[1]));
    static_cast<void>(close(err[1]));
    run.fds = {out[0], err[0]};
    if (run.pid < 0) {
        outcome.trial.err_tail = "crossover: fork: " + error_text(errno) + "\n";
        static_cast<void>(close(out[0]));
        static_cast<void>(close(err[0]));
        return outcome;
    }
    static_cast<void>(setpgid(run.pid, run.pid));
    // Woken at the program's end, not at the next poll, so that its wall
    // time is its own.
    run.pid_fd = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
    run.deadline = start + launch.timeout_ns;
    watch(&run, &outcome, launch.keep_output);
    outcome.trial.wall_ns = run.reaped_ns - start;
    const std::int64_t steal_after = steal_ns_of(processors);
    // Each read of /proc/stat may fail on its own.
    // cppcheck-suppress knownConditionTrueFalse
    outcome.trial.steal_ns = steal_before < 0 || steal_after < 0 ? unknown_steal : steal_after - steal_before;
    ended(run, &outcome.trial);
    return outcome;
}

std::string library_path(const char *installed_relative)
{
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        return "";
    }
    std::string folder(self.data(), static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string &each : {folder + "librwkind.so", folder + installed_relative}) {
        if (access(each.c_str(), R_OK) == 0) {
            return each;
        }
    }
    return "";
}
