// The memory order of biased.hpp, checked by Relacy on the header itself:
// two readers read a pair of plain variables while a writer exchanges it,
// through a read bias in front of a reader-writer lock of Relacy's atomics.
// The bias starts set, the writer revokes it, and a reader on the lock sets
// it again once the inhibit time has passed, so that a run sees it on,
// revoked and restored. A writer that wrote while a reader that published
// itself still read, or a reader that read the pair beside a write, is a
// race on the plain variables, which Relacy names; every read sums to 102.
// In one case the writer's first ask has a deadline, and a revocation that
// gives up leaves the pair unwritten and the next writer still waits.

// The policy comes first, and Relacy's header with it (relacy_policy.hpp).
#include "tests/relacy/relacy_policy.hpp"

#include "locks/biased.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// A small table, so that the scan is short and the readers may share a slot.
constexpr std::size_t slots = 4;

// The lock the bias stands in front of: readers count up, a writer makes
// the count -1. Acquire in and release out, as a reader-writer lock's.
class spin_rwlock {
public:
    void set() { state_.store(0, rl::mo_relaxed, RL_INFO); }
    void lock()
    {
        int free = 0;
        while (!state_.compare_exchange_strong(free, -1, rl::mo_acquire, RL_INFO)) {
            free = 0;
            rl::yield(1, RL_INFO);
        }
    }
    void unlock() { state_.store(0, rl::mo_release, RL_INFO); }
    void read_lock()
    {
        for (;;) {
            int now = state_.load(rl::mo_relaxed, RL_INFO);
            if (now >= 0 && state_.compare_exchange_strong(now, now + 1, rl::mo_acquire, RL_INFO)) {
                return;
            }
            rl::yield(1, RL_INFO);
        }
    }
    void read_unlock() { state_.fetch_sub(1, rl::mo_release, RL_INFO); }

private:
    rl::atomic<int> state_;
};

constexpr int writes = 2;
constexpr int reads = 2;

// Thread 0 writes, the others read; with timed, the writer's first ask gives
// up a few ticks after it began waiting out the readers.
template <bool timed> struct biased_reads : rl::test_suite<biased_reads<timed>, 3> {
    read_bias<relacy_policy> bias;
    visible_readers<relacy_policy, slots> table;
    spin_rwlock lock;
    rl::var<int> x;
    rl::var<int> y;
    // The fake clock: a writer's look moves it one tick, a reader's far
    // past any inhibit time, so that the first slow read sets the bias again.
    // Plain: Relacy runs the threads one at a time.
    std::int64_t ticks = 0;
    int written = 0;

    void before()
    {
        table.clear();
        lock.set();
        relacy_policy::store(bias.biased, true, memory_order_type::relaxed);
        relacy_policy::store(bias.inhibit_until_ns, std::int64_t{0}, memory_order_type::relaxed);
        x(RL_INFO) = 12;
        y(RL_INFO) = 90;
        ticks = 0;
        written = 0;
    }

    void write(int index)
    {
        lock.lock();
        const std::int64_t deadline = timed && index == 0 ? ticks + 2 : -1;
        if (revoke_bias(bias, table, &lock, deadline, [this] { return ++ticks; })) {
            const int was = x(RL_INFO);
            x(RL_INFO) = y(RL_INFO);
            y(RL_INFO) = was;
            ++written;
        }
        lock.unlock();
    }

    void read(std::uintptr_t key)
    {
        const std::size_t slot = try_biased_read(bias, table, &lock, key);
        if (slot == no_slot) {
            lock.read_lock();
            ticks += 1000;
            after_slow_read(bias, ticks);
        }
        RL_ASSERT(x(RL_INFO) + y(RL_INFO) == 102);
        if (slot == no_slot) {
            lock.read_unlock();
        } else {
            table.retract(slot);
        }
    }

    void thread(unsigned index)
    {
        if (index == 0) {
            for (int i = 0; i < writes; ++i) {
                write(i);
            }
            return;
        }
        for (int i = 0; i < reads; ++i) {
            read(index);
        }
    }

    void after()
    {
        RL_ASSERT(timed || written == writes);
        RL_ASSERT(x(RL_INFO) == (written % 2 == 0 ? 12 : 90));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (!bound_processor_time("biased_relacy")) {
        return EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "biased") == 0) {
        return check<biased_reads<false>>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "biasedtimed") == 0) {
        return check<biased_reads<true>>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    std::cerr << "usage: biased_relacy biased|biasedtimed\n";
    return 2;
}
