// Takes a known number of read and write holds on three locks from several
// threads, for the profile to count: one lock set up by
// PTHREAD_RWLOCK_INITIALIZER and one by the writer-preferring initializer,
// neither ever initialised, and one initialised; a fourth initialised and
// never held. Then two tries that fail, holds forced to wait, and a forked
// child that holds locks of its own. profile_exact_test holds the counts
// each lock must show. Prints nothing; exits 0, or 1 after a call failed.

#include "src/lib/report.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

pthread_rwlock_t by_initializer = PTHREAD_RWLOCK_INITIALIZER;
pthread_rwlock_t writer_first = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
pthread_rwlock_t initialised;
pthread_rwlock_t never_held;
std::atomic<bool> failed{false};

// A result the program did not expect: said on stderr, and the run fails.
void complain(const char *line)
{
    static_cast<void>(std::fputs(line, stderr));
    failed = true;
}

void check(const char *call, int error)
{
    if (!checkcall(call, error)) {
        failed = true;
    }
}

void hold(pthread_rwlock_t *lock, bool write, int times)
{
    for (int index = 0; index < times; ++index) {
        check(write ? "pthread_rwlock_wrlock" : "pthread_rwlock_rdlock",
              write ? pthread_rwlock_wrlock(lock) : pthread_rwlock_rdlock(lock));
        check("pthread_rwlock_unlock", pthread_rwlock_unlock(lock));
    }
}

struct thread_plan {
    pthread_rwlock_t *lock;
    int reads;
    int writes;
};

// Four threads at once, each on its own share of the three locks.
void hold_at_once()
{
    const std::vector<std::vector<thread_plan>> plans{
        {{&by_initializer, 1000, 0}, {&initialised, 0, 100}},
        {{&by_initializer, 500, 20}, {&writer_first, 300, 0}},
        {{&writer_first, 0, 40}, {&initialised, 250, 0}},
        {{&by_initializer, 0, 7}, {&initialised, 10, 5}},
    };
    std::vector<std::thread> threads;
    threads.reserve(plans.size());
    for (const auto &plan : plans) {
        threads.emplace_back([&plan] {
            for (const thread_plan &each : plan) {
                hold(each.lock, false, each.reads);
                hold(each.lock, true, each.writes);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // Then three, one after another: each takes over a table a thread left.
    for (int index = 0; index < 3; ++index) {
        std::thread([] { hold(&by_initializer, false, 10); }).join();
    }
}

void wait_for(const std::atomic<int> &step, int value)
{
    for (int now = step.load(); now != value; now = step.load()) {
        step.wait(now);
    }
}

void go_to(std::atomic<int> &step, int value)
{
    step = value;
    step.notify_all();
}

// A write try while another thread reads, and a timed write that times out.
void fail_two_tries()
{
    std::atomic<int> step{0};
    std::thread reader([&] {
        check("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&initialised));
        go_to(step, 1);
        wait_for(step, 2);
        check("pthread_rwlock_unlock", pthread_rwlock_unlock(&initialised));
    });
    wait_for(step, 1);
    if (pthread_rwlock_trywrlock(&initialised) != EBUSY) {
        complain("exact_holds: pthread_rwlock_trywrlock: not EBUSY under a read hold\n");
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
    }
    if (pthread_rwlock_timedwrlock(&initialised, &deadline) != ETIMEDOUT) {
        complain("exact_holds: pthread_rwlock_timedwrlock: not ETIMEDOUT under a read hold\n");
    }
    go_to(step, 2);
    reader.join();
}

// Whether the thread tid sleeps: after it said it asks for the lock, it can
// sleep only in that ask, as it waits.
bool sleeping(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// One hold that must wait: the holder keeps its hold until the asker sleeps
// in its ask, which it does only after its try failed. No sleep of a
// guessed length, so it holds on any schedule and on one processor. It
// asks for an ask that sleeps in the kernel, as the control's does: under a
// kind whose waiters yield and never sleep, the holder would wait for good,
// so the program is run under the control.
void force_one_wait(bool holder_writes)
{
    std::atomic<int> step{0};
    std::atomic<pid_t> asker_tid{0};
    std::thread holder([&] {
        check("pthread_rwlock hold",
              holder_writes ? pthread_rwlock_wrlock(&writer_first) : pthread_rwlock_rdlock(&writer_first));
        go_to(step, 1);
        wait_for(step, 2);
        while (!sleeping(asker_tid.load())) {
            sched_yield();
        }
        check("pthread_rwlock_unlock", pthread_rwlock_unlock(&writer_first));
    });
    std::thread asker([&] {
        wait_for(step, 1);
        asker_tid = gettid();
        go_to(step, 2);
        check("pthread_rwlock ask",
              holder_writes ? pthread_rwlock_rdlock(&writer_first) : pthread_rwlock_wrlock(&writer_first));
        check("pthread_rwlock_unlock", pthread_rwlock_unlock(&writer_first));
    });
    holder.join();
    asker.join();
}

// The child's holds are its own file's, and not the parent's.
void fork_a_child()
{
    static_cast<void>(std::fflush(nullptr));
    const pid_t child = fork();
    if (child < 0) {
        std::perror("exact_holds: fork");
        failed = true;
        return;
    }
    if (child == 0) {
        hold(&by_initializer, false, 7);
        hold(&initialised, true, 2);
        // exit, not _exit: the profile is written as the library unloads.
        std::exit(failed ? 1 : 0); // NOLINT(concurrency-mt-unsafe): the child's one thread
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        complain("exact_holds: the forked child failed\n");
    }
}

} // namespace

int main()
{
    setreporting("exact_holds", nullptr);
    check("pthread_rwlock_init", pthread_rwlock_init(&initialised, nullptr));
    check("pthread_rwlock_init", pthread_rwlock_init(&never_held, nullptr));
    hold_at_once();
    fail_two_tries();
    for (int round = 0; round < 2; ++round) {
        force_one_wait(true);
        force_one_wait(false);
    }
    fork_a_child();
    check("pthread_rwlock_destroy", pthread_rwlock_destroy(&never_held));
    return failed ? 1 : 0;
}
