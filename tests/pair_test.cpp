#include "src/ModuleA/apple/include/apple.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class PairTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, pthread_rwlock_init(&num.rwLock, nullptr)); }
    void TearDown() override { EXPECT_EQ(0, pthread_rwlock_destroy(&num.rwLock)); }

    number num{.x = 12, .y = 90, .rwLock = {}};
};

TEST_F(PairTest, SumIsTheSameBeforeAndAfterASwap)
{
    EXPECT_EQ(102, addvec(&num));
    EXPECT_EQ(12, num.x);
    EXPECT_EQ(90, num.y);
    swapvec(&num);
    EXPECT_EQ(90, num.x);
    EXPECT_EQ(12, num.y);
    EXPECT_EQ(102, addvec(&num));
}

TEST_F(PairTest, TwoSwapsRestoreThePair)
{
    swapvec(&num);
    swapvec(&num);
    EXPECT_EQ(12, num.x);
    EXPECT_EQ(90, num.y);
}

TEST_F(PairTest, SwapLeavesAnEqualPair)
{
    num.x = 7;
    num.y = 7;
    swapvec(&num);
    EXPECT_EQ(7, num.x);
    EXPECT_EQ(7, num.y);
}

struct sum_case {
    int x;
    int y;
    int sum;
};

class PairSumTest : public PairTest, public ::testing::WithParamInterface<sum_case> {};

TEST_P(PairSumTest, AddsAsThirtyTwoBitAdditionDoes)
{
    num.x = GetParam().x;
    num.y = GetParam().y;
    EXPECT_EQ(GetParam().sum, addvec(&num));
}

// Past either end of int the sum wraps around, as the machine's addition does.
INSTANTIATE_TEST_SUITE_P(PairTest, PairSumTest,
                         ::testing::Values(sum_case{12, 90, 102}, sum_case{-40, 15, -25},
                                           sum_case{INT_MAX, INT_MIN, -1}, sum_case{INT_MAX, 1, INT_MIN},
                                           sum_case{INT_MIN, -1, INT_MAX}, sum_case{INT_MAX, INT_MAX, -2}));

// Runs one operation on a thread of its own, so that a test holding the lock
// can see whether the operation waits for it.
class contender {
public:
    explicit contender(std::function<void()> operation)
        : thread_([this, operation = std::move(operation)] {
              set(&tid_, gettid());
              operation();
              set(&done_, true);
          })
    {
    }
    contender(const contender &) = delete;
    contender &operator=(const contender &) = delete;
    ~contender()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool done()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return done_;
    }

    // Waits, for a few seconds at most, until the operation has finished or its
    // thread sleeps, as it does while it waits for the lock. A sleep for any
    // other reason ends the wait early: that can hide a fault, never invent one.
    void settle()
    {
        wait_until([this] { return done() || sleeping(); });
    }

    // Waits, for a few seconds at most, until the operation has finished.
    bool finish()
    {
        wait_until([this] { return done(); });
        return done();
    }

    void join() { thread_.join(); }

private:
    template <class condition_type> static void wait_until(condition_type condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    template <class t_type> void set(t_type *field, t_type value)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        *field = value;
    }

    bool sleeping()
    {
        pid_t tid = 0;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            tid = tid_;
        }
        if (tid == 0) {
            return false;
        }
        // The state is the field after the parenthesised command name.
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(") ");
        return close != std::string::npos && line.compare(close + 2, 1, "S") == 0;
    }

    std::mutex mutex_;
    pid_t tid_ = 0;
    bool done_ = false;
    std::thread thread_;
};

using PairOrderTest = PairTest;

TEST_F(PairOrderTest, ReaderWaitsWhileTheExchangeIsHalfDone)
{
    ASSERT_EQ(0, pthread_rwlock_wrlock(&num.rwLock));
    num.x = 90; // half exchanged: a read now would sum to 180
    int sum = 0;
    contender reader([&] { sum = addvec(&num); });
    reader.settle();
    EXPECT_FALSE(reader.done()) << "addvec read the pair during the write hold";
    num.y = 12;
    ASSERT_EQ(0, pthread_rwlock_unlock(&num.rwLock));
    reader.join();
    EXPECT_EQ(102, sum);
}

TEST_F(PairOrderTest, WriterWaitsUntilTheReaderLetsGo)
{
    ASSERT_EQ(0, pthread_rwlock_rdlock(&num.rwLock));
    contender writer([&] { swapvec(&num); });
    writer.settle();
    EXPECT_FALSE(writer.done()) << "swapvec exchanged the pair during a read hold";
    EXPECT_EQ(12, num.x);
    EXPECT_EQ(90, num.y);
    ASSERT_EQ(0, pthread_rwlock_unlock(&num.rwLock));
    writer.join();
    EXPECT_EQ(90, num.x);
    EXPECT_EQ(12, num.y);
}

TEST_F(PairOrderTest, ReadersShareTheLock)
{
    ASSERT_EQ(0, pthread_rwlock_rdlock(&num.rwLock));
    int sum = 0;
    contender reader([&] { sum = addvec(&num); });
    EXPECT_TRUE(reader.finish()) << "addvec waited behind another read hold";
    ASSERT_EQ(0, pthread_rwlock_unlock(&num.rwLock));
    reader.join();
    EXPECT_EQ(102, sum);
}

TEST_F(PairOrderTest, ReadersSeeOnlyWholePairsWhileAWriterSwaps)
{
    constexpr int readers = 4;
    constexpr int swaps = 5000;
    // Readers read until the writer is done, but with a cap: the lock prefers
    // readers, and readers that never stopped could starve the writer.
    constexpr int max_reads = 20000;
    std::mutex mutex;
    bool writing = true;
    std::vector<int> wrong(readers, 0);
    std::vector<int> reads(readers, 0);
    std::vector<std::thread> threads;
    threads.reserve(readers);
    for (std::size_t r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            for (bool more = true; more && reads[r] < max_reads;) {
                {
                    const std::lock_guard<std::mutex> guard(mutex);
                    more = writing;
                }
                wrong[r] += addvec(&num) != 102 ? 1 : 0;
                ++reads[r];
            }
        });
    }
    for (int i = 0; i < swaps; ++i) {
        swapvec(&num);
    }
    {
        const std::lock_guard<std::mutex> guard(mutex);
        writing = false;
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (std::size_t r = 0; r < readers; ++r) {
        EXPECT_EQ(0, wrong[r]) << "reader " << r << " saw a half-exchanged pair in " << reads[r] << " reads";
    }
    EXPECT_EQ(12, num.x);
    EXPECT_EQ(90, num.y);
}

// glibc refuses a hold to the thread that already has the write hold, which
// is how a lock call can be made to fail here.
class PairDeathTest : public PairTest {
protected:
    void SetUp() override
    {
        PairTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(0, pthread_rwlock_wrlock(&num.rwLock));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, pthread_rwlock_unlock(&num.rwLock));
        PairTest::TearDown();
    }
};

// The message starts with the program's name, here the test's own.
std::string die_saying(const char *call)
{
    return std::string("^") + program_invocation_short_name + ": " + call + ": Resource deadlock avoided\n$";
}

TEST_F(PairDeathTest, FailedReadLockEndsTheProcess)
{
    EXPECT_DEATH(addvec(&num), die_saying("pthread_rwlock_rdlock"));
}

TEST_F(PairDeathTest, FailedWriteLockEndsTheProcess)
{
    EXPECT_DEATH(swapvec(&num), die_saying("pthread_rwlock_wrlock"));
}

} // namespace
