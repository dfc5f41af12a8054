// Test-only program for crossover --program: it takes read holds under
// threads, and misbehaves under the preload library's kinds as its one
// argument asks.
//   reads     threads read a shared pair under one lock beside a writer for
//             a fifth of a second, and print their reads a second
//   again     a thread takes a read hold it already holds, as POSIX allows
//   fails     fails under every kind but the control
//   broken    fails under the control too
//   hangs     hangs under phase-fair
//   differs   prints the same line every run, and another under writer-first
// Under the control a default lock is the C library's own; the library
// names the kind in RWKIND, which this program reads only to misbehave.

#include "src/lib/report.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int readers = 2;
constexpr long run_ns = 200'000'000;

pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
int pair_x = 12;
int pair_y = 90;
std::atomic<bool> done{false};
std::atomic<long> reads{0};

long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

void *read_loop(void * /*arg*/)
{
    long mine = 0;
    while (!done.load(std::memory_order_relaxed)) {
        checkorexit("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&lock));
        const int sum = pair_x + pair_y;
        checkorexit("pthread_rwlock_unlock", pthread_rwlock_unlock(&lock));
        if (sum != 102) {
            std::abort();
        }
        ++mine;
    }
    reads.fetch_add(mine);
    return nullptr;
}

// The threads read, main writes once a millisecond, for run_ns; then
// their reads a second, or with steady the same line every run.
int read_under_threads(bool steady = false)
{
    std::array<pthread_t, readers> threads{};
    for (pthread_t &thread : threads) {
        checkorexit("pthread_create", pthread_create(&thread, nullptr, read_loop, nullptr));
    }
    const long start = now_ns();
    while (now_ns() - start < run_ns) {
        checkorexit("pthread_rwlock_wrlock", pthread_rwlock_wrlock(&lock));
        std::swap(pair_x, pair_y);
        checkorexit("pthread_rwlock_unlock", pthread_rwlock_unlock(&lock));
        const timespec pause{.tv_sec = 0, .tv_nsec = 1'000'000};
        static_cast<void>(nanosleep(&pause, nullptr));
    }
    done.store(true);
    for (const pthread_t &thread : threads) {
        checkorexit("pthread_join", pthread_join(thread, nullptr));
    }
    const double seconds = static_cast<double>(now_ns() - start) / 1e9;
    if (steady) {
        static_cast<void>(std::printf("every sum 102\n"));
    } else {
        static_cast<void>(std::printf("%.0f reads/s\n", static_cast<double>(reads.load()) / seconds));
    }
    return 0;
}

// A second read hold of a lock the thread holds: the control's lets it in.
int read_again()
{
    checkorexit("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&lock));
    checkorexit("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&lock));
    checkorexit("pthread_rwlock_unlock", pthread_rwlock_unlock(&lock));
    checkorexit("pthread_rwlock_unlock", pthread_rwlock_unlock(&lock));
    return read_under_threads();
}

} // namespace

int main(int argc, char **argv)
{
    setreporting("lock_cases", nullptr);
    const std::string what = argc == 2 ? argv[1] : "";
    const char *named = std::getenv("RWKIND"); // NOLINT(concurrency-mt-unsafe): before any thread
    const std::string kind = named != nullptr && named[0] != '\0' ? named : "control";
    if (what == "again") {
        return read_again();
    }
    if ((what == "fails" && kind != "control") || what == "broken") {
        static_cast<void>(std::fprintf(stderr, "lock_cases: first line\nlock_cases: failed under %s\n", kind.c_str()));
        return 9;
    }
    if (what == "hangs" && kind == "phase-fair") {
        for (;;) {
            pause();
        }
    }
    if (what == "differs") {
        if (kind == "writer-first") {
            static_cast<void>(std::printf("another line\n"));
        }
        return read_under_threads(true);
    }
    if (what == "reads" || what == "fails" || what == "hangs") {
        return read_under_threads();
    }
    static_cast<void>(std::fprintf(stderr, "lock_cases: unknown case '%s'\n", what.c_str()));
    return 2;
}
