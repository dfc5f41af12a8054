#include "locks.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Names a kind in a failure message.
void PrintTo(lockkind kind, std::ostream *os)
{
    *os << kindname(kind);
}

namespace {

constexpr std::int64_t millisecond = 1'000'000;

std::string nameof(const ::testing::TestParamInfo<lockkind> &info)
{
    std::string name;
    for (const char *c = kindname(info.param); *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
            name += *c;
        }
    }
    return name;
}

class LockKindTest : public ::testing::TestWithParam<lockkind> {
protected:
    void SetUp() override { ASSERT_TRUE(initpair(&pair, GetParam())); }
    void TearDown() override { EXPECT_TRUE(destroypair(&pair)); }

    // The pair in static storage, as the companions keep it.
    static lockedpair pair;
};

lockedpair LockKindTest::pair;

TEST_P(LockKindTest, ReadAndSwapAlone)
{
    std::uint64_t retries = 0;
    EXPECT_EQ(102, readpair(&pair, 0, &retries));
    swappair(&pair);
    int x = 0;
    int y = 0;
    pairnow(&pair, &x, &y);
    EXPECT_EQ(90, x);
    EXPECT_EQ(12, y);
    EXPECT_TRUE(askswap(&pair, monotonicns() + 1000 * millisecond));
    pairnow(&pair, &x, &y);
    EXPECT_EQ(12, x);
    EXPECT_EQ(90, y);
    EXPECT_EQ(0U, retries);
}

// Readers and one writer at once: no read sees the pair half exchanged or
// mixes two of its states, and the writer's last exchange is the one left.
TEST_P(LockKindTest, EveryReadIsWholeUnderARacingWriter)
{
    constexpr int readers = 3;
    constexpr int reads = 100'000;
    std::atomic<int> running{readers};
    std::atomic<long> torn{0};
    std::atomic<std::uint64_t> retries{0};
    std::atomic<long> swaps{0};
    std::thread writer([&] {
        while (running.load() > 0) {
            swappair(&pair);
            swaps.store(swaps.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    });
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(readers));
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            // The reads begin once the writer is exchanging.
            while (swaps.load(std::memory_order_relaxed) == 0) {
            }
            std::uint64_t mine = 0;
            for (int i = 0; i < reads; ++i) {
                if (readpair(&pair, 0, &mine) != 102) {
                    ++torn;
                }
            }
            retries += mine;
            --running;
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    writer.join();
    EXPECT_EQ(0, torn.load()) << swaps.load() << " exchanges, " << retries.load() << " retries";
    int x = 0;
    int y = 0;
    pairnow(&pair, &x, &y);
    EXPECT_EQ(swaps.load() % 2 == 0 ? 12 : 90, x);
    EXPECT_EQ(swaps.load() % 2 == 0 ? 90 : 12, y);
    if (GetParam() != lockkind::seqlock) {
        EXPECT_EQ(0U, retries.load());
    }
}

INSTANTIATE_TEST_SUITE_P(LockKinds, LockKindTest, ::testing::ValuesIn(lockkinds()), nameof);

// A reader on a thread of its own that holds the read side for a while.
class LongReader {
public:
    LongReader(lockedpair *pair, std::int64_t ns)
        : thread_([this, pair, ns] {
              std::uint64_t retries = 0;
              started_ = true;
              readpair(pair, ns, &retries);
          })
    {
        while (!started_.load()) {
        }
    }
    ~LongReader() { thread_.join(); }
    LongReader(const LongReader &) = delete;
    LongReader &operator=(const LongReader &) = delete;

private:
    std::atomic<bool> started_{false};
    std::thread thread_;
};

class BoundedAskTest : public LockKindTest {};

// With a reader inside for 300 ms, an ask bounded at 50 ms gives up, near
// the bound and well before the reader lets go; a second ask after it is
// granted. The kinds that never wait are not among these.
TEST_P(BoundedAskTest, AskGivesUpAtItsBound)
{
    bool granted = true;
    std::int64_t waited = 0;
    {
        const LongReader reader(&pair, 300 * millisecond);
        // The reader may still be on its way to the read side.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::int64_t asked = monotonicns();
        granted = askswap(&pair, asked + 50 * millisecond);
        waited = monotonicns() - asked;
    }
    EXPECT_FALSE(granted);
    EXPECT_GE(waited, 50 * millisecond);
    EXPECT_LT(waited, 250 * millisecond);
    EXPECT_TRUE(askswap(&pair, monotonicns() + 1000 * millisecond));
}

INSTANTIATE_TEST_SUITE_P(LockKinds, BoundedAskTest,
                         ::testing::Values(lockkind::mutex, lockkind::readerfirst, lockkind::sharedmutex,
                                           lockkind::sharedtimed, lockkind::writerfirst),
                         nameof);

// The price of writer-first: a thread that holds the read side asks for it a
// second time while a writer waits. Reader-first lets it in; writer-first
// queues it behind the writer, which waits for the first hold: a deadlock,
// seen here as a bounded read that times out.
struct SecondReadCase {
    lockkind kind;
    int result;
};

class SecondReadTest : public ::testing::TestWithParam<SecondReadCase> {};

// True once the thread is asleep in the kernel, waiting on the lock.
bool sleeping(pid_t tid)
{
    const std::int64_t giveup = monotonicns() + 5000 * millisecond;
    while (monotonicns() < giveup) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_P(SecondReadTest, SecondReadHoldWhileAWriterWaits)
{
    static lockedpair pair;
    ASSERT_TRUE(initpair(&pair, GetParam().kind));
    ASSERT_EQ(0, pthread_rwlock_rdlock(&pair.rwlock));
    std::atomic<pid_t> writertid{0};
    std::thread writer([&] {
        writertid = static_cast<pid_t>(syscall(SYS_gettid));
        swappair(&pair);
    });
    while (writertid.load() == 0) {
    }
    ASSERT_TRUE(sleeping(writertid.load()));
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 200 * millisecond;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    const int second = pthread_rwlock_timedrdlock(&pair.rwlock, &deadline);
    EXPECT_EQ(GetParam().result, second);
    if (second == 0) {
        EXPECT_EQ(0, pthread_rwlock_unlock(&pair.rwlock));
    }
    EXPECT_EQ(0, pthread_rwlock_unlock(&pair.rwlock));
    writer.join();
    EXPECT_TRUE(destroypair(&pair));
}

INSTANTIATE_TEST_SUITE_P(LockKinds, SecondReadTest,
                         ::testing::Values(SecondReadCase{lockkind::readerfirst, 0},
                                           SecondReadCase{lockkind::writerfirst, ETIMEDOUT}),
                         [](const ::testing::TestParamInfo<SecondReadCase> &param) {
                             return std::string(param.param.result == 0 ? "ReaderFirstLetsItIn"
                                                                        : "WriterFirstDeadlocks");
                         });

struct WaitsCase {
    std::vector<std::int64_t> waitsns;
    double medianus;
    double longestus;
};

class SummariseWaitsTest : public ::testing::TestWithParam<WaitsCase> {};

TEST_P(SummariseWaitsTest, MedianAndLongestInMicroseconds)
{
    std::vector<std::int64_t> waits = GetParam().waitsns;
    const waitsummary summary = summarisewaits(waits);
    EXPECT_EQ(GetParam().medianus, summary.medianus);
    EXPECT_EQ(GetParam().longestus, summary.longestus);
}

INSTANTIATE_TEST_SUITE_P(LockKinds, SummariseWaitsTest,
                         ::testing::Values(WaitsCase{{}, 0, 0}, WaitsCase{{5000}, 5, 5},
                                           WaitsCase{{3000, 1000, 200000000}, 3, 200000},
                                           WaitsCase{{4000, 1000, 3000, 2000}, 2.5, 4},
                                           WaitsCase{{1500, 1500}, 1.5, 1.5}));

} // namespace
