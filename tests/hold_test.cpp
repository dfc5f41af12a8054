// The pair operations' lock calls, seen from inside. This test is linked with
// the three lock calls wrapped (-Wl,--wrap), so every call that addvec and
// swapvec make comes to the hooks below first. Standing in for another
// writer, they change the pair just before each hold is granted and just after
// it is released: an operation that touches the pair outside its one hold
// then gives a result the test can see, on every run rather than by chance.

#include "src/ModuleA/apple/include/apple.hpp"
#include "tests/wrapped_rwlock.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

namespace {

using pair_type = std::pair<int, int>;

constexpr pair_type before_hold{1000, 2000}; // what the other writer leaves just before the hold is granted
constexpr pair_type after_hold{5, 7};        // what it leaves just after the hold is released

struct intruder_type {
    number *watched = nullptr;
    std::string calls;        // the lock calls made on the watched lock, in order
    pair_type at_release{};   // the pair as it stood when the hold was released
    bool fail_unlock = false; // the release is made, then reported as refused
};

intruder_type &intruder()
{
    static intruder_type instance;
    return instance;
}

void set(number *num, pair_type pair)
{
    num->x = pair.first;
    num->y = pair.second;
}

bool watched(const pthread_rwlock_t *lock)
{
    return intruder().watched != nullptr && lock == &intruder().watched->rwLock;
}

} // namespace

// The intruder's hooks, for the wrapped lock calls.
int on_rdlock(pthread_rwlock_t *lock)
{
    if (watched(lock)) {
        intruder().calls += "rdlock ";
        set(intruder().watched, before_hold);
    }
    return real_rdlock(lock);
}

int on_wrlock(pthread_rwlock_t *lock)
{
    if (watched(lock)) {
        intruder().calls += "wrlock ";
        set(intruder().watched, before_hold);
    }
    return real_wrlock(lock);
}

int on_unlock(pthread_rwlock_t *lock)
{
    if (!watched(lock)) {
        return real_unlock(lock);
    }
    intruder().calls += "unlock ";
    intruder().at_release = {intruder().watched->x, intruder().watched->y};
    const int error = real_unlock(lock);
    set(intruder().watched, after_hold);
    return intruder().fail_unlock ? EPERM : error;
}

// The pair operations make no try or timed ask: these pass straight on.
int on_trywrlock(pthread_rwlock_t *lock)
{
    return real_trywrlock(lock);
}

int on_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const timespec *deadline)
{
    return real_clockwrlock(lock, clock, deadline);
}

namespace {

class HoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, pthread_rwlock_init(&num.rwLock, nullptr));
        intruder() = intruder_type{.watched = &num, .calls = {}, .at_release = {}};
    }
    void TearDown() override
    {
        intruder() = intruder_type{};
        EXPECT_EQ(0, pthread_rwlock_destroy(&num.rwLock));
    }

    number num{.x = 12, .y = 90, .rwLock = {}};
};

TEST_F(HoldTest, SumIsReadWhollyInsideOneReadHold)
{
    const int sum = addvec(&num);
    EXPECT_EQ("rdlock unlock ", intruder().calls);
    // The pair as it stood during the hold, and nothing from before or after it.
    EXPECT_EQ(before_hold.first + before_hold.second, sum);
    EXPECT_EQ(before_hold, intruder().at_release) << "addvec wrote the pair";
}

TEST_F(HoldTest, ExchangeIsDoneWhollyInsideOneWriteHold)
{
    swapvec(&num);
    EXPECT_EQ("wrlock unlock ", intruder().calls);
    EXPECT_EQ(pair_type(before_hold.second, before_hold.first), intruder().at_release)
        << "the pair was not exchanged when the hold was released";
    EXPECT_EQ(after_hold, pair_type(num.x, num.y)) << "swapvec touched the pair after the release";
}

// A release that fails ends the process with its message, after the read as
// after the exchange: neither operation can report it.
struct unlock_case {
    const char *name;
    std::function<void(number *)> operation;
};

class HoldDeathTest : public HoldTest, public ::testing::WithParamInterface<unlock_case> {};

TEST_P(HoldDeathTest, FailedReleaseEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    intruder().fail_unlock = true;
    EXPECT_DEATH(GetParam().operation(&num), std::string("^") + program_invocation_short_name +
                                                 ": pthread_rwlock_unlock: Operation not permitted\n$");
    intruder().fail_unlock = false;
}

INSTANTIATE_TEST_SUITE_P(HoldTest, HoldDeathTest,
                         ::testing::Values(unlock_case{"addvec", [](number *num) { static_cast<void>(addvec(num)); }},
                                           unlock_case{"swapvec", swapvec}),
                         [](const ::testing::TestParamInfo<unlock_case> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
