// racetally's progress line. On a terminal, stderr shows how far the race
// has come, a few times a second, on one line that is erased when the race
// ends, before any error line, and before the process dies by a signal that
// a user sends; anywhere else, nothing. The line is cut to the terminal's
// width, so that it never wraps.
//
// The terminal has one owner at a time. Only main draws the line, and only
// while the terminal is open; an error line or a user's signal closes it for
// good, waiting for a line being drawn to be whole, then erases it: once the
// line is erased nothing is drawn again, and the error line stands alone.
// The state is a lock-free atomic, not a mutex, so that a signal handler can
// close the terminal too; main blocks those signals while it draws, so that
// a handler on main never waits for main's own line.

#include "companions/racetally/progress.hpp"

#include "src/lib/report.hpp"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr const char *erase = "\r\033[K";
enum terminal_output { terminal_open, terminal_drawing, terminal_closed };
std::atomic<int> terminal{terminal_open};
std::atomic<bool> progress_shown{false};
static_assert(std::atomic<int>::is_always_lock_free, "closed from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "erased from a signal handler");

// Safe in a signal handler: one write, and a lock-free flag.
void erase_progress()
{
    if (progress_shown.exchange(false)) {
        // If stderr itself fails, nothing is left to say so.
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, erase, std::char_traits<char>::length(erase));
    }
}

void die_by_signal(int signal)
{
    close_progress();
    static_cast<void>(std::signal(signal, SIG_DFL));
    static_cast<void>(std::raise(signal));
}

// The signals a user sends to stop a run, whose handler erases the line.
constexpr std::array<int, 3> stop_signals{SIGHUP, SIGINT, SIGTERM};

sigset_t user_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : stop_signals) {
        sigaddset(&signals, signal);
    }
    return signals;
}

// Room for the progress line: the program's name, the race's and two counts.
constexpr std::size_t progress_room = 160;

void show_progress(const char *race_name, long done, long reads)
{
    std::array<char, progress_room> line{};
    const int length =
        std::snprintf(line.data(), line.size(), "%s: %s: %ld of %ld reads", programname(), race_name, done, reads);
    winsize size{};
    int width = length;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        width = std::min(length, static_cast<int>(size.ws_col) - 1);
    }
    if (width <= 0) {
        return;
    }
    const sigset_t signals = user_signals();
    sigset_t saved;
    if (!checkcall("pthread_sigmask", pthread_sigmask(SIG_BLOCK, &signals, &saved))) {
        return;
    }
    int expected = terminal_open;
    if (terminal.compare_exchange_strong(expected, terminal_drawing)) {
        // Marked shown first: whoever closes the terminal next erases it.
        progress_shown.store(true);
        static_cast<void>(std::fprintf(stderr, "%s%.*s", erase, width, line.data()));
        terminal.store(terminal_open);
    }
    static_cast<void>(checkcall("pthread_sigmask", pthread_sigmask(SIG_SETMASK, &saved, nullptr)));
}

constexpr long ns_per_second = 1'000'000'000;
constexpr long tick_ns = 250'000'000; // between two redraws of the progress line

} // namespace

void close_progress()
{
    int expected = terminal_open;
    while (!terminal.compare_exchange_weak(expected, terminal_closed)) {
        if (expected == terminal_closed) {
            return; // closed already, by whoever writes the line that follows
        }
        // main is drawing the line: it is one write, soon done.
        expected = terminal_open;
        sched_yield();
    }
    erase_progress();
}

void erase_on_stop_signals()
{
    if (isatty(STDERR_FILENO) != 0) {
        for (const int signal : stop_signals) {
            static_cast<void>(std::signal(signal, die_by_signal));
        }
    }
}

void join_reader(pthread_t reading, const char *race_name, long reads, const std::atomic<long> &reads_done)
{
    if (isatty(STDERR_FILENO) == 0) {
        checkorexit("pthread_join", pthread_join(reading, nullptr));
        return;
    }
    show_progress(race_name, 0, reads);
    int error = ETIMEDOUT;
    while (error == ETIMEDOUT) {
        timespec deadline{};
        static_cast<void>(clock_gettime(CLOCK_REALTIME, &deadline));
        deadline.tv_nsec += tick_ns;
        if (deadline.tv_nsec >= ns_per_second) {
            deadline.tv_nsec -= ns_per_second;
            ++deadline.tv_sec;
        }
        error = pthread_timedjoin_np(reading, nullptr, &deadline);
        if (error == ETIMEDOUT) {
            show_progress(race_name, reads_done.load(std::memory_order_relaxed), reads);
        }
    }
    erase_progress();
    checkorexit("pthread_timedjoin_np", error);
}
