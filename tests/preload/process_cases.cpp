// The cases that need a second process: a process-shared lock, passed
// through to glibc, shared with a child; fork while other threads are busy
// on locks; and a read hold asked again by its holder, run in a child so
// that its end, status 70 or a hang, is seen from outside.

#include "tests/preload/case_support.hpp"

#include "locks/marks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int bound_seconds = 30;

struct shared_record {
    pthread_rwlock_t lock;
    marked_pair pair;
    std::atomic<int> torn;
};

// The child writes, the parent reads, through one process-shared lock.
int shared_writer(shared_record *record)
{
    int mark = 0;
    for (int i = 0; i < 2000; ++i) {
        if (pthread_rwlock_wrlock(&record->lock) != 0) {
            return 3;
        }
        mark = next_mark(mark);
        record->pair.words[0].store(mark, std::memory_order_relaxed);
        if (i % 64 == 0) {
            sched_yield();
        }
        record->pair.words[1].store(mark, std::memory_order_relaxed);
        pthread_rwlock_unlock(&record->lock);
    }
    return 0;
}

// While the parent holds a read, the child's write asks fail as they must.
int shared_asks(shared_record *record)
{
    if (pthread_rwlock_trywrlock(&record->lock) != EBUSY) {
        return 4;
    }
    const timespec soon = from_now(CLOCK_MONOTONIC, 50'000'000);
    if (pthread_rwlock_clockwrlock(&record->lock, CLOCK_MONOTONIC, &soon) != ETIMEDOUT) {
        return 5;
    }
    return 0;
}

void process_shared()
{
    void *memory = mmap(nullptr, sizeof(shared_record), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    expect_true("mmap", memory != MAP_FAILED);
    auto *record = static_cast<shared_record *>(memory);
    new (record) shared_record{};
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    expect_eq("init of a process-shared lock", pthread_rwlock_init(&record->lock, &attributes), 0);
    pthread_rwlockattr_destroy(&attributes);
    const pid_t writer = fork();
    if (writer == 0) {
        _exit(shared_writer(record));
    }
    for (int i = 0; i < 20000; ++i) {
        pthread_rwlock_rdlock(&record->lock);
        const int mark = mark_of_words(
            2, [record](std::size_t word) { return record->pair.words[word].load(std::memory_order_relaxed); });
        pthread_rwlock_unlock(&record->lock);
        expect_true("a read of the pair the child writes is whole", mark != torn_mark);
    }
    expect_eq("the child's writes", wait_child(writer, bound_seconds), 0);
    expect_eq("rdlock of a process-shared lock", pthread_rwlock_rdlock(&record->lock), 0);
    // glibc's own count of readers, one reader in, no writer: glibc serves it.
    expect_eq("glibc's count of the read", static_cast<long>(record->lock.__data.__readers), 1L << 3U);
    const pid_t asker = fork();
    if (asker == 0) {
        _exit(shared_asks(record));
    }
    expect_eq("the child's asks beside the parent's read", wait_child(asker, bound_seconds), 0);
    expect_eq("unlock", pthread_rwlock_unlock(&record->lock), 0);
    expect_eq("destroy", pthread_rwlock_destroy(&record->lock), 0);
    munmap(memory, sizeof(shared_record));
}

// Two locks, as their two static initializers make them.
pthread_rwlock_t busy_plain = PTHREAD_RWLOCK_INITIALIZER;
pthread_rwlock_t busy_writer = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
pthread_rwlock_t child_lock = PTHREAD_RWLOCK_INITIALIZER;
std::atomic<bool> busy_stop{false};

void *keep_busy(void *argument)
{
    const long which = *static_cast<const long *>(argument);
    for (long turn = 0; !busy_stop.load(std::memory_order_relaxed); ++turn) {
        pthread_rwlock_t *lock = (turn + which) % 2 == 0 ? &busy_plain : &busy_writer;
        const bool write = (turn + which) % 5 == 0;
        if ((write ? pthread_rwlock_wrlock(lock) : pthread_rwlock_rdlock(lock)) == 0) {
            pthread_rwlock_unlock(lock);
        }
        pthread_rwlock_t mine;
        if (turn % 97 == 0 && pthread_rwlock_init(&mine, nullptr) == 0) {
            pthread_rwlock_rdlock(&mine);
            pthread_rwlock_unlock(&mine);
            pthread_rwlock_destroy(&mine);
        }
    }
    return nullptr;
}

// In the child, where only the forking thread goes on: every hold of a
// lock no thread used at the fork comes, and a new lock works.
int child_holds()
{
    pthread_rwlock_t fresh;
    const bool worked = pthread_rwlock_rdlock(&child_lock) == 0 && pthread_rwlock_unlock(&child_lock) == 0 &&
                        pthread_rwlock_wrlock(&child_lock) == 0 && pthread_rwlock_unlock(&child_lock) == 0 &&
                        pthread_rwlock_tryrdlock(&child_lock) == 0 && pthread_rwlock_unlock(&child_lock) == 0 &&
                        pthread_rwlock_init(&fresh, nullptr) == 0 && pthread_rwlock_rdlock(&fresh) == 0 &&
                        pthread_rwlock_unlock(&fresh) == 0 && pthread_rwlock_wrlock(&fresh) == 0 &&
                        pthread_rwlock_unlock(&fresh) == 0;
    return worked ? 0 : 1;
}

void fork_busy()
{
    static constexpr std::array<long, 3> which{0, 1, 2};
    std::array<pthread_t, which.size()> threads{};
    for (std::size_t i = 0; i < which.size(); ++i) {
        threads.at(i) = start_thread(keep_busy, const_cast<long *>(&which.at(i)));
    }
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            _exit(child_holds());
        }
        expect_eq("a child forked beside busy threads", wait_child(child, bound_seconds), 0);
    }
    busy_stop.store(true);
    for (pthread_t thread : threads) {
        join_thread(thread);
    }
}

pthread_rwlock_t read_twice = PTHREAD_RWLOCK_INITIALIZER;

void *write_between(void * /*argument*/)
{
    if (pthread_rwlock_wrlock(&read_twice) == 0) {
        pthread_rwlock_unlock(&read_twice);
    }
    return nullptr;
}

// The holder of a read waits until a writer is in line behind it, where a
// kind that can wait for good would, then asks for the read again.
int read_again_child()
{
    pthread_rwlock_rdlock(&read_twice);
    pthread_rwlock_unlock(&read_twice);
    if (pthread_rwlock_rdlock(&read_twice) != 0) {
        return 3;
    }
    const pthread_t writer = start_thread(write_between, nullptr);
    // The control's reads go in beside a waiting writer: nothing to wait for.
    const std::int64_t give_up = now_on(CLOCK_MONOTONIC) + 10'000'000'000;
    while (!under("control") && now_on(CLOCK_MONOTONIC) < give_up) {
        if (pthread_rwlock_tryrdlock(&read_twice) != 0) {
            break;
        }
        pthread_rwlock_unlock(&read_twice);
        sched_yield();
    }
    if (pthread_rwlock_rdlock(&read_twice) != 0) {
        return 4;
    }
    pthread_rwlock_unlock(&read_twice);
    pthread_rwlock_unlock(&read_twice);
    join_thread(writer);
    return 0;
}

void read_again()
{
    std::array<int, 2> pipe_ends{};
    expect_eq("pipe", pipe(pipe_ends.data()), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        _exit(read_again_child());
    }
    close(pipe_ends[1]);
    const int status = wait_child(child, bound_seconds);
    std::array<char, 512> said{};
    const ssize_t length = read(pipe_ends[0], said.data(), said.size() - 1);
    said.at(length > 0 ? static_cast<std::size_t>(length) : 0) = '\0';
    close(pipe_ends[0]);
    if (under("control")) {
        expect_eq("status of a read asked again under the control", status, 0);
        return;
    }
    expect_eq("status of a read asked again (-1: it hung)", status, 70);
    std::array<char, 160> expected{};
    static_cast<void>(std::snprintf(expected.data(), expected.size(), "under %s it can wait for good\n", case_kind()));
    expect_true("the message names the case and the kind",
                std::strstr(said.data(), "librwkind: a read hold taken again by the thread that holds it (lock 0x") ==
                        said.data() &&
                    std::strstr(said.data(), expected.data()) != nullptr);
    if (failed_checks() != 0) {
        static_cast<void>(std::fprintf(stderr, "rwkind_cases: the child said: %s\n", said.data()));
    }
}

} // namespace

bool run_process_case(const char *name)
{
    static constexpr std::array<named_case, 3> cases{
        {{"process_shared", process_shared}, {"fork_busy", fork_busy}, {"read_again", read_again}}};
    return run_named(cases, name);
}
