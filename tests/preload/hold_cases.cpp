// The cases of holds within one process: whole reads under writers on
// locks from both static initializers and from init, a lock destroyed and
// its memory reused, one thread holding many locks, and a thread that ends
// holding a read.

#include "tests/preload/case_support.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Never initialised: the program's first call finds them as the
// initializers left them.
pthread_rwlock_t plain_static = PTHREAD_RWLOCK_INITIALIZER;
pthread_rwlock_t writer_static = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
marked_pair plain_pair;
marked_pair writer_pair;

constexpr int round_writes = 2000;
constexpr int round_reads = 20000;

// glibc's own fields stay glibc's: the preference each lock was made with,
// which writer-first alone changes, and not process-shared.
void expect_glibc_fields(pthread_rwlock_t *lock, unsigned made_with, const char *what)
{
    const unsigned expected =
        under("writer-first") ? unsigned{PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP} : made_with;
    expect_eq(what, static_cast<long>(lock->__data.__flags), static_cast<long>(expected));
    expect_eq("__shared of a private lock", static_cast<long>(lock->__data.__shared), 0);
}

void whole_reads()
{
    whole_round(&plain_static, &plain_pair, round_writes, round_reads);
    whole_round(&writer_static, &writer_pair, round_writes, round_reads);
    expect_glibc_fields(&plain_static, PTHREAD_RWLOCK_PREFER_READER_NP, "__flags of PTHREAD_RWLOCK_INITIALIZER");
    expect_glibc_fields(&writer_static, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP,
                        "__flags of the writer-preferring initializer");
    pthread_rwlock_t made;
    marked_pair pair;
    expect_eq("pthread_rwlock_init", pthread_rwlock_init(&made, nullptr), 0);
    whole_round(&made, &pair, round_writes, round_reads);
    expect_glibc_fields(&made, PTHREAD_RWLOCK_PREFER_READER_NP, "__flags of a lock made with no attributes");
    expect_eq("pthread_rwlock_destroy", pthread_rwlock_destroy(&made), 0);
}

// The lock's memory, used by something else between one lock and the next.
void destroy_reuse()
{
    alignas(pthread_rwlock_t) std::array<unsigned char, sizeof(pthread_rwlock_t)> memory{};
    marked_pair pair;
    for (int life = 0; life < 3; ++life) {
        auto *lock = reinterpret_cast<pthread_rwlock_t *>(memory.data());
        if (life == 1) {
            // Made again as its static initializer makes one, never init.
            const pthread_rwlock_t fresh = PTHREAD_RWLOCK_INITIALIZER;
            std::memcpy(memory.data(), &fresh, sizeof(fresh));
        } else {
            expect_eq("pthread_rwlock_init of reused memory", pthread_rwlock_init(lock, nullptr), 0);
        }
        whole_round(lock, &pair, round_writes / 4, round_reads / 4);
        // Left write-held then released, as a lock's last use may be.
        expect_eq("pthread_rwlock_wrlock", pthread_rwlock_wrlock(lock), 0);
        expect_eq("pthread_rwlock_unlock", pthread_rwlock_unlock(lock), 0);
        expect_eq("pthread_rwlock_destroy", pthread_rwlock_destroy(lock), 0);
        memory.fill(0x5a);
    }
}

constexpr std::size_t held_count = 64;
// The even ones made by init, the odd ones left as zeroed static storage,
// which is what PTHREAD_RWLOCK_INITIALIZER sets.
std::array<pthread_rwlock_t, held_count> many_read{};
pthread_rwlock_t many_written = PTHREAD_RWLOCK_INITIALIZER;
pthread_rwlock_t one_read_too_many = PTHREAD_RWLOCK_INITIALIZER;

void *try_each(void *argument)
{
    const bool held = *static_cast<bool *>(argument);
    for (pthread_rwlock_t &lock : many_read) {
        const int write = pthread_rwlock_trywrlock(&lock);
        expect_eq(held ? "trywrlock of a lock another thread reads" : "trywrlock once every hold was let go", write,
                  held ? EBUSY : 0);
        const int read = write == 0 ? EBUSY : pthread_rwlock_tryrdlock(&lock);
        if (held) {
            expect_eq("tryrdlock of a lock another thread reads", read, reads_share() ? 0 : EBUSY);
        }
        if (write == 0 || read == 0) {
            pthread_rwlock_unlock(&lock);
        }
    }
    const int write = pthread_rwlock_trywrlock(&many_written);
    expect_eq(held ? "trywrlock of a lock another thread writes" : "trywrlock of a write let go", write,
              held ? EBUSY : 0);
    if (write == 0) {
        pthread_rwlock_unlock(&many_written);
    }
    return nullptr;
}

// 64 read holds and a write hold at once on one thread, let go in another
// order than taken; a 65th read hold is past the list's room.
void several_locks()
{
    for (std::size_t i = 0; i < held_count; i += 2) {
        expect_eq("pthread_rwlock_init", pthread_rwlock_init(&many_read.at(i), nullptr), 0);
    }
    for (pthread_rwlock_t &lock : many_read) {
        expect_eq("rdlock of one of 64 locks", pthread_rwlock_rdlock(&lock), 0);
    }
    expect_eq("wrlock beside 64 reads", pthread_rwlock_wrlock(&many_written), 0);
    const int past = pthread_rwlock_rdlock(&one_read_too_many);
    expect_eq("a 65th read hold", past, under("control") ? 0 : EAGAIN);
    if (past == 0) {
        pthread_rwlock_unlock(&one_read_too_many);
    }
    bool held = true;
    join_thread(start_thread(try_each, &held));
    for (std::size_t step = 0; step < held_count; ++step) {
        expect_eq("unlock of one of 64 reads", pthread_rwlock_unlock(&many_read.at((step * 37) % held_count)), 0);
    }
    expect_eq("unlock of the write", pthread_rwlock_unlock(&many_written), 0);
    held = false;
    join_thread(start_thread(try_each, &held));
}

pthread_rwlock_t left_held = PTHREAD_RWLOCK_INITIALIZER;

void *read_and_leave(void * /*argument*/)
{
    expect_eq("rdlock of a thread that ends holding it", pthread_rwlock_rdlock(&left_held), 0);
    return nullptr;
}

void *read_beside(void * /*argument*/)
{
    expect_eq("rdlock beside a read left held", pthread_rwlock_rdlock(&left_held), 0);
    expect_eq("unlock", pthread_rwlock_unlock(&left_held), 0);
    return nullptr;
}

// A thread that ends holding a read leaves the hold: writers' asks fail
// in time, other readers still get in.
void exit_holding_read()
{
    // A read and a write first, as a lock in use has had.
    expect_eq("rdlock", pthread_rwlock_rdlock(&left_held), 0);
    expect_eq("unlock", pthread_rwlock_unlock(&left_held), 0);
    join_thread(start_thread(read_and_leave, nullptr));
    expect_eq("trywrlock of a read left held", pthread_rwlock_trywrlock(&left_held), EBUSY);
    const timespec soon = from_now(CLOCK_MONOTONIC, 50'000'000);
    expect_eq("clockwrlock of a read left held", pthread_rwlock_clockwrlock(&left_held, CLOCK_MONOTONIC, &soon),
              ETIMEDOUT);
    expect_eq("trywrlock again", pthread_rwlock_trywrlock(&left_held), EBUSY);
    const int read = pthread_rwlock_tryrdlock(&left_held);
    expect_eq("tryrdlock beside a read left held", read, reads_share() ? 0 : EBUSY);
    if (read == 0) {
        pthread_rwlock_unlock(&left_held);
        join_thread(start_thread(read_beside, nullptr));
    }
}

} // namespace

bool run_hold_case(const char *name)
{
    static constexpr std::array<named_case, 4> cases{{{"whole_reads", whole_reads},
                                                      {"destroy_reuse", destroy_reuse},
                                                      {"several_locks", several_locks},
                                                      {"exit_holding_read", exit_holding_read}}};
    return run_named(cases, name);
}
