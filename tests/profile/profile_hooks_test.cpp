// The profile's counting, with its hooks called by hand as the wrappers
// call them, and read back through the profile's reader. The tables are the
// process's own, so each test uses locks of its own.

#include "companions/preload/profile.hpp"
#include "companions/preload/profile_read.hpp"
#include "companions/preload/profile_write.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string text_now()
{
    text_buffer text;
    EXPECT_TRUE(profile_text(text));
    return {text.data(), text.size()};
}

// The lock line of at in the profile as it stands; a line of zeros and
// found false if it has none.
profile_lock line_of(const void *at, bool *found = nullptr)
{
    profile_record record;
    std::string error;
    EXPECT_TRUE(parse_profile(text_now(), record, error)) << error;
    for (const profile_lock &lock : record.locks) {
        if (lock.at == reinterpret_cast<std::uintptr_t>(at)) {
            if (found != nullptr) {
                *found = true;
            }
            return lock;
        }
    }
    if (found != nullptr) {
        *found = false;
    }
    return {};
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): how many, then since when
void hold(const void *lock, hold_side side, int times, std::int64_t waited_since_ns = -1)
{
    for (int index = 0; index < times; ++index) {
        profile_taken(lock, side, waited_since_ns);
        profile_releasing(lock);
    }
}

struct thread_work {
    int reads;
    int writes;
    int failed;
};

void run_all(const void *lock, const std::vector<thread_work> &work, bool one_at_a_time)
{
    std::vector<std::thread> threads;
    for (const thread_work &each : work) {
        threads.emplace_back([lock, each] {
            hold(lock, hold_side::read, each.reads);
            hold(lock, hold_side::write, each.writes);
            for (int index = 0; index < each.failed; ++index) {
                profile_failed(lock, hold_side::write);
            }
        });
        if (one_at_a_time) {
            threads.back().join(); // its table is free for the next thread
        }
    }
    for (std::thread &thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

// Threads at once, and threads one after another that take over a table an
// exited thread left: each counted exactly, each thread told apart.
TEST(ProfileHooksTest, CountsEveryThreadsHoldsExactly)
{
    const std::vector<thread_work> work{{1000, 0, 0}, {0, 37, 2}, {500, 3, 0}, {1, 1, 5}, {0, 0, 1}};
    for (const bool one_at_a_time : {false, true}) {
        static std::array<int, 2> locks{};
        const void *lock = &locks[one_at_a_time ? 1 : 0];
        run_all(lock, work, one_at_a_time);
        const profile_lock line = line_of(lock);
        EXPECT_EQ(line.reads, 1501U) << "one at a time: " << one_at_a_time;
        EXPECT_EQ(line.writes, 41U);
        EXPECT_EQ(line.failed_tries, 8U);
        EXPECT_EQ(line.reader_threads, 3U);
        EXPECT_EQ(line.writer_threads, 3U);
        EXPECT_EQ(line.read_waits + line.write_waits, 0U);
    }
}

TEST(ProfileHooksTest, CountsWaitsAndTheirLength)
{
    static int lock = 0;
    const std::int64_t since_ns = profile_now_ns() - 5000;
    hold(&lock, hold_side::read, 3, since_ns);
    hold(&lock, hold_side::write, 2, since_ns);
    hold(&lock, hold_side::read, 4);
    const profile_lock line = line_of(&lock);
    EXPECT_EQ(line.reads, 7U);
    EXPECT_EQ(line.read_waits, 3U);
    EXPECT_EQ(line.write_waits, 2U);
    EXPECT_GE(line.read_wait_ns, 3U * 5000);
    EXPECT_GE(line.write_wait_ns, 2U * 5000);
}

// A lock only released, or never touched, has no line.
TEST(ProfileHooksTest, GivesNoLineToALockNotHeld)
{
    static int released_only = 0;
    static int never = 0;
    profile_releasing(&released_only);
    bool found = true;
    line_of(&released_only, &found);
    EXPECT_FALSE(found);
    line_of(&never, &found);
    EXPECT_FALSE(found);
}

// Three threads inside a real read hold at once, each noting 64 holds, one
// of them timed: the count glibc keeps in the lock says three.
TEST(ProfileHooksTest, ReadsTheMostReadersInsideFromTheLock)
{
    static pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
    constexpr int readers = 3;
    std::barrier<> all_inside(readers);
    std::vector<std::thread> threads;
    threads.reserve(readers);
    for (int index = 0; index < readers; ++index) {
        threads.emplace_back([&] {
            ASSERT_EQ(pthread_rwlock_rdlock(&lock), 0);
            all_inside.arrive_and_wait();
            hold(&lock, hold_side::read, 64);
            all_inside.arrive_and_wait();
            ASSERT_EQ(pthread_rwlock_unlock(&lock), 0);
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const profile_lock line = line_of(&lock);
    EXPECT_EQ(line.most_readers, static_cast<std::uint64_t>(readers));
    EXPECT_GT(line.read_hold_p99_ns, 0U);
    EXPECT_GE(line.read_hold_p99_ns, line.read_hold_p50_ns);
}

// More locks than a thread's table keeps apart: the rest share one line at
// address 0, and nothing is lost.
TEST(ProfileHooksTest, CountsLocksPastTheTableOnOneLine)
{
    static std::array<long, 600> locks{};
    std::thread([] {
        for (long &lock : locks) {
            hold(&lock, hold_side::write, 1);
        }
    }).join();
    profile_record record;
    std::string error;
    ASSERT_TRUE(parse_profile(text_now(), record, error)) << error;
    std::uint64_t writes = 0;
    for (const profile_lock &line : record.locks) {
        const auto at = line.at;
        const auto first = reinterpret_cast<std::uintptr_t>(locks.data());
        if (at == 0 || (at >= first && at < first + sizeof locks)) {
            writes += line.writes;
        }
    }
    EXPECT_EQ(writes, locks.size());
    EXPECT_EQ(record.locks.back().writes, 1U) << "hottest first";
}

// The child of a fork counts its own holds from the fork on, and only them.
TEST(ProfileHooksTest, BeginsAForkedChildsProfileAfresh)
{
    static int lock = 0;
    hold(&lock, hold_side::read, 5);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hold(&lock, hold_side::read, 3);
        profile_record record;
        std::string error;
        const bool read = parse_profile(text_now(), record, error);
        const bool only_its_own = read && record.process.holds == 3 && record.locks.size() == 1 &&
                                  record.locks[0].reads == 3 && record.process.threads == 1;
        _exit(only_its_own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(line_of(&lock).reads, 5U);
}

TEST(ProfileHooksTest, NamesTheFileItCannotWrite)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_profile("/nonexistent-folder"));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string file = "/nonexistent-folder/profile." + std::to_string(getpid());
    EXPECT_NE(said.find(file + ": No such file or directory"), std::string::npos) << said;
}

} // namespace
