// The read bias's core on its own (locks/biased.hpp): a reader that a
// revocation overtook between its publish and its look takes the lock; a
// revocation waits out the readers of its lock, and only those, and one
// that gives up leaves the bias set for the next; the bias comes back once
// the inhibit time has passed; a reader whose slot is taken takes the lock.

#include "locks/biased.hpp"
#include "locks/clock.hpp"
#include "locks/guard_calls.hpp"
#include "locks/std_policy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace {

constexpr std::int64_t millisecond = 1'000'000;

// The std policy, with a hook run once right after the next compare-exchange,
// so that a test can put another thread's step between a reader's publish
// and its look at the bias.
struct hooked_policy : std_policy {
    static inline std::function<void()> after_exchange;
    template <class t_type>
    static bool compare_exchange(atomic<t_type> &to, t_type &expected, t_type desired, memory_order_type how)
    {
        const bool done = std_policy::compare_exchange(to, expected, desired, how);
        if (after_exchange) {
            std::exchange(after_exchange, nullptr)();
        }
        return done;
    }
};

// Until ready(), or false at a deadline 10 s away.
template <class ready_type> bool wait_for(ready_type ready)
{
    return poll_until(ready, monotonic_ns() + 10'000 * millisecond);
}

template <class policy_type> bool biased(const read_bias<policy_type> &bias)
{
    return policy_type::load(bias.biased, memory_order_type::relaxed);
}

template <class policy_type> void set_bias(read_bias<policy_type> *bias)
{
    policy_type::store(bias->biased, true, memory_order_type::relaxed);
}

// Two locks, for their addresses.
int lock = 0;
int other_lock = 0;

TEST(BiasedReadTest, AReaderOvertakenByARevocationTakesTheLock)
{
    read_bias<hooked_policy> bias;
    set_bias(&bias);
    visible_readers<hooked_policy> table;
    std::thread writer;
    std::atomic<bool> revoked{false};
    // Right after the publish, a writer clears the bias and begins its scan.
    // The hook is gone before the locals it captures: run, or cleared below.
    // cppcheck-suppress danglingLifetime
    hooked_policy::after_exchange = [&] {
        writer = std::thread(
            [&] { revoked = revoke_bias(bias, table, &lock, monotonic_ns() + 10'000 * millisecond, monotonic_ns); });
        EXPECT_TRUE(wait_for([&] { return !biased(bias); }));
    };
    const std::size_t slot = try_biased_read(bias, table, &lock, 1U);
    hooked_policy::after_exchange = nullptr;
    if (slot != no_slot) {
        table.retract(slot);
    }
    ASSERT_TRUE(writer.joinable()) << "no publish ran the writer";
    writer.join();
    EXPECT_EQ(no_slot, slot);
    EXPECT_TRUE(revoked.load());
    EXPECT_FALSE(biased(bias));
}

TEST(BiasedReadTest, ARevocationWaitsOutTheReadersOfItsLock)
{
    read_bias<std_policy> bias;
    set_bias(&bias);
    visible_readers<std_policy> table;
    const std::size_t mine = try_biased_read(bias, table, &lock, 1U);
    const std::size_t others = table.publish(&other_lock, 2U);
    ASSERT_NE(no_slot, mine);
    ASSERT_NE(no_slot, others);
    // With the reader in, an ask with a deadline gives up at it, and leaves
    // the bias set, so that the next writer looks for the reader too.
    const std::int64_t asked = monotonic_ns();
    EXPECT_FALSE(revoke_bias(bias, table, &lock, asked + 50 * millisecond, monotonic_ns));
    EXPECT_GE(monotonic_ns() - asked, 50 * millisecond);
    EXPECT_TRUE(biased(bias));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        revoke_bias(bias, table, &lock, -1, monotonic_ns);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "the writer did not wait for the reader";
    table.retract(mine);
    EXPECT_TRUE(wait_for([&] { return done.load(); }));
    writer.join();
    // The other lock's reader, still in, is no reader of this one.
    set_bias(&bias);
    EXPECT_TRUE(revoke_bias(bias, table, &lock, monotonic_ns() + 10'000 * millisecond, monotonic_ns));
    table.retract(others);
}

// A revocation from 100 to 110 ns keeps the bias off nine times 10 ns more.
TEST(BiasedReadTest, TheBiasComesBackOnceTheInhibitTimeHasPassed)
{
    read_bias<std_policy> bias;
    set_bias(&bias);
    visible_readers<std_policy> table;
    std::int64_t now = 90;
    ASSERT_TRUE(revoke_bias(bias, table, &lock, -1, [&now] { return now += 10; }));
    EXPECT_EQ(110 + 9 * 10, std_policy::load(bias.inhibit_until_ns, memory_order_type::relaxed));
    EXPECT_EQ(no_slot, try_biased_read(bias, table, &lock, 1U));
    after_slow_read(bias, 199);
    EXPECT_FALSE(biased(bias));
    after_slow_read(bias, 200);
    EXPECT_TRUE(biased(bias));
    const std::size_t slot = try_biased_read(bias, table, &lock, 1U);
    EXPECT_NE(no_slot, slot);
    table.retract(slot);
}

TEST(BiasedReadTest, AReaderWhoseSlotIsTakenTakesTheLock)
{
    read_bias<std_policy> bias;
    set_bias(&bias);
    visible_readers<std_policy, 4> table;
    table.clear();
    std::uintptr_t second = 2;
    while (visible_readers<std_policy, 4>::slot_of(&lock, second) !=
           visible_readers<std_policy, 4>::slot_of(&lock, 1U)) {
        ++second;
    }
    const std::size_t first_slot = try_biased_read(bias, table, &lock, 1U);
    ASSERT_NE(no_slot, first_slot);
    EXPECT_EQ(no_slot, try_biased_read(bias, table, &lock, second));
    table.retract(first_slot);
    const std::size_t second_slot = try_biased_read(bias, table, &lock, second);
    EXPECT_EQ(first_slot, second_slot);
    table.retract(second_slot);
}

} // namespace
