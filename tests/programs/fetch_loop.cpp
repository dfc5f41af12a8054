// fetch_loop: threads that fetch SHA-256 from OpenSSL's default library
// context over and over, as a server that looks its digest up for every
// message does, and print how many fetches a second they made. Every fetch
// takes the method store's and the name map's read locks, so the rate shows
// what those locks cost when many threads read them at once. With --digest
// each fetch also digests 64 bytes, as real work would.

#include "companions/command_line.hpp"
#include "src/lib/report.hpp"

#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr long most_threads = 1024;
constexpr std::int64_t ns_per_s = 1'000'000'000;
constexpr std::int64_t default_run_ns = ns_per_s;
constexpr std::int64_t longest_run_ns = 3600 * ns_per_s;
constexpr std::size_t digested_bytes = 64;

enum option_key { threads_key = 1, seconds_key, count_key, digest_key };

struct loop_settings {
    long threads = 1;
    std::int64_t run_ns = default_run_ns;
    long count = 0; // each thread's loops; 0 to run for run_ns instead
    bool digest = false;
};

// What the threads share: the start they wait for, the stop they look for,
// and the call that failed first, if one did.
struct loop_state {
    loop_settings settings;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<const char *> failed{nullptr};
};

struct loop_thread {
    loop_state *state = nullptr;
    std::uint64_t loops = 0;
    pthread_t handle{};
};

std::int64_t monotonic_now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * ns_per_s + now.tv_nsec;
}

// One fetch, and with --digest one digest with what it fetched: the call
// that failed, or null.
const char *one_loop(bool digest, const std::array<unsigned char, digested_bytes> &data)
{
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) {
        return "EVP_MD_fetch";
    }
    const char *failed = nullptr;
    if (digest) {
        std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
        unsigned int length = 0;
        if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) {
            failed = "EVP_Digest";
        }
    }
    EVP_MD_free(md);
    return failed;
}

void *run_loops(void *argument)
{
    auto *thread = static_cast<loop_thread *>(argument);
    loop_state &state = *thread->state;
    const std::array<unsigned char, digested_bytes> data{};
    // Yielding, so that main gets to start the rest on fewer processors.
    while (!state.started.load(std::memory_order_acquire)) {
        sched_yield();
    }
    const long count = state.settings.count;
    std::uint64_t loops = 0;
    while (count == 0 ? !state.stopped.load(std::memory_order_relaxed) : loops < static_cast<std::uint64_t>(count)) {
        const char *failed = one_loop(state.settings.digest, data);
        if (failed != nullptr) {
            const char *none = nullptr;
            state.failed.compare_exchange_strong(none, failed);
            state.stopped.store(true);
            break;
        }
        ++loops;
    }
    thread->loops = loops;
    return nullptr;
}

const char *help_text()
{
    return "Fetch SHA-256 from OpenSSL on N threads at once, and print the rate.\n"
           "\n"
           "  --threads=N    how many threads fetch (1 to 1024; 1)\n"
           "  --seconds=T    fetch for T seconds, a fraction allowed (at most 3600; 1)\n"
           "  --count=N      or make N fetches on each thread\n"
           "  --digest       digest 64 bytes with each fetch\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n"
           "Prints one line, \"N fetches/s\", or \"N digests/s\" with --digest.\n"
           "Exit status: 0 done, 1 a fetch or digest failed, 2 a bad argument.\n";
}

// One option's value into settings; false, with *status 2, if refused.
bool read_option(int key, const char *value, loop_settings *settings, int *status)
{
    switch (key) {
    case threads_key:
        settings->threads = whole_number(value, 1, most_threads);
        if (settings->threads < 0) {
            *status = refuse("invalid number of threads:", value, "a whole number 1 to 1024");
            return false;
        }
        break;
    case seconds_key:
        settings->run_ns = duration_ns(value, {.low_ns = 1, .high_ns = longest_run_ns, .bare_unit_ns = ns_per_s});
        if (settings->run_ns < 0) {
            *status = refuse("invalid number of seconds:", value, "more than 0, at most 3600");
            return false;
        }
        break;
    case count_key:
        settings->count = whole_number(value, 1, LONG_MAX);
        if (settings->count < 0) {
            *status = refuse("invalid count:", value, "a whole number from 1");
            return false;
        }
        break;
    default:
        settings->digest = true;
        break;
    }
    return true;
}

bool read_settings(int argc, char **argv, loop_settings *settings, int *status)
{
    const program_command command{.name = "fetch_loop",
                                  .invalid = "",
                                  .low = 0,
                                  .high = 0,
                                  .fallback = 0,
                                  .help = help_text(),
                                  .synopsis = "[OPTION]..."};
    const std::array<command_option, 4> options{
        {{"threads", threads_key}, {"seconds", seconds_key}, {"count", count_key}, {"digest", digest_key, false}}};
    for (;;) {
        const int key = next_option(command, argc, argv, options.data(), static_cast<int>(options.size()), status);
        if (key == 0) {
            break;
        }
        if (key < 0 || !read_option(key, optarg, settings, status)) {
            return false;
        }
    }
    if (optind < argc) {
        *status = refuse("extra operand", argv[optind]);
        return false;
    }
    return true;
}

// Sleeps until deadline_ns on the monotonic clock, through any signal.
void sleep_until(std::int64_t deadline_ns)
{
    const timespec until{.tv_sec = static_cast<time_t>(deadline_ns / ns_per_s),
                         .tv_nsec = static_cast<long>(deadline_ns % ns_per_s)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    setreporting("fetch_loop", nullptr);
    loop_state state;
    int status = 0;
    if (!read_settings(argc, argv, &state.settings, &status)) {
        return status;
    }
    std::vector<loop_thread> threads(static_cast<std::size_t>(state.settings.threads));
    for (loop_thread &thread : threads) {
        thread.state = &state;
        checkorexit("pthread_create", pthread_create(&thread.handle, nullptr, run_loops, &thread));
    }
    // Every thread is started, if not yet running, before the clock starts.
    const std::int64_t start_ns = monotonic_now_ns();
    state.started.store(true, std::memory_order_release);
    if (state.settings.count == 0) {
        sleep_until(start_ns + state.settings.run_ns);
        state.stopped.store(true);
    }
    std::uint64_t loops = 0;
    for (const loop_thread &thread : threads) {
        checkorexit("pthread_join", pthread_join(thread.handle, nullptr));
        loops += thread.loops;
    }
    const std::int64_t elapsed_ns = monotonic_now_ns() - start_ns;
    if (const char *failed = state.failed.load(); failed != nullptr) {
        static_cast<void>(std::fprintf(stderr, "%s: %s failed\n", programname(), failed));
        return EXIT_FAILURE;
    }
    const double rate = static_cast<double>(loops) * static_cast<double>(ns_per_s) / static_cast<double>(elapsed_ns);
    const int error = writeerror(std::printf("%.0f %s/s\n", rate, state.settings.digest ? "digests" : "fetches"));
    return finishoutput(error) ? EXIT_SUCCESS : EXIT_FAILURE;
}
