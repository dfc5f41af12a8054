// What crossover reads of the machine: a thread's own usage, not the
// process's, the kernel's steal time, and the processor's name.

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "locks/clock.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t spin_ns = 30'000'000;

// A thread that spins on processor place until it has had spin_ns of it,
// and keeps what its own usage said of that.
struct spinner_type {
    int place = 0;
    processor_usage used;
};

void *spin(void *arg)
{
    auto *spinner = static_cast<spinner_type *>(arg);
    static_cast<void>(pinto(pthread_self(), spinner->place));
    const processor_usage before = usage_now();
    while (thread_cpu_ns() - before.cpu_ns < spin_ns) {
    }
    const processor_usage after = usage_now();
    spinner->used = {after.cpu_ns - before.cpu_ns, after.involuntary - before.involuntary};
    return nullptr;
}

// Two threads spin on one processor, so that each is switched out against
// its will while the other runs; this thread only waits. Each figure is the
// thread's own: the spinners' time and switches are not this thread's.
TEST(MachineTest, UsageIsTheCallingThreadsOwn)
{
    const int place = allowed_processors().front();
    std::array<spinner_type, 2> spinners{spinner_type{place, {}}, spinner_type{place, {}}};
    std::array<pthread_t, 2> threads{};
    const processor_usage before = usage_now();
    for (std::size_t i = 0; i < threads.size(); ++i) {
        ASSERT_EQ(0, pthread_create(&threads[i], nullptr, spin, &spinners[i]));
    }
    for (const pthread_t thread : threads) {
        ASSERT_EQ(0, pthread_join(thread, nullptr));
    }
    const processor_usage after = usage_now();
    for (const spinner_type &spinner : spinners) {
        EXPECT_GE(spinner.used.cpu_ns, spin_ns);
        // Sharing a processor, the two took turns: each turn a switch.
        EXPECT_GT(spinner.used.involuntary, 0);
    }
    EXPECT_LT(after.cpu_ns - before.cpu_ns, spin_ns);
    EXPECT_LT(after.involuntary - before.involuntary,
              std::min(spinners[0].used.involuntary, spinners[1].used.involuntary));
}

// The kernel's own steal counter, in jiffies, as the 8th figure of /proc/stat's "cpu" line.
std::int64_t steal_jiffies()
{
    std::FILE *stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) {
        return -1;
    }
    std::array<unsigned long long, 8> cpu{};
    // NOLINTNEXTLINE(cert-err34-c): the kernel's own counters
    const int got = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", cpu.data(), &cpu[1], &cpu[2],
                                &cpu[3], &cpu[4], &cpu[5], &cpu[6], &cpu[7]);
    static_cast<void>(std::fclose(stat));
    return got == 8 ? static_cast<std::int64_t>(cpu[7]) : -1;
}

// The steal time is the kernel's counter in ns, read between two readings
// of it; a machine with none to steal reads 0.
TEST(MachineTest, StealTimeIsTheKernelsCounter)
{
    const std::int64_t first = steal_jiffies();
    const std::int64_t steal = steal_ns();
    const std::int64_t last = steal_jiffies();
    if (first < 0) {
        EXPECT_EQ(unknown_steal, steal);
        return;
    }
    const std::int64_t ns_per_jiffy = ns_per_second / sysconf(_SC_CLK_TCK);
    EXPECT_LE(first * ns_per_jiffy, steal);
    EXPECT_GE(last * ns_per_jiffy, steal);
}

// Each line of /proc/cpuinfo as fgets leaves it, in a buffer that held
// "stale" past its end: a name read past the line's end would take that.
TEST(MachineTest, ProcessorNameIsReadWithinItsLine)
{
    struct line_type {
        const char *text;
        bool names;
        const char *name;
    };
    for (const line_type &line : std::vector<line_type>{{"model name\t: AMD EPYC 7B13\n", true, "AMD EPYC 7B13"},
                                                        {"model name\t:", true, ""},
                                                        {"model name\t:\n", true, ""},
                                                        {"model name\t:\t ", true, ""},
                                                        {"model name : A \"quoted\" name\n", true, "A "},
                                                        {"model name\n", true, ""},
                                                        {"vendor_id\t: AuthenticAMD\n", false, "untouched"}}) {
        const std::string buffer = std::string(line.text) + '\0' + "stale";
        std::array<char, 64> name{};
        static_cast<void>(std::snprintf(name.data(), name.size(), "untouched"));
        EXPECT_EQ(line.names, processor_name_of(buffer.data(), name.data(), name.size())) << line.text;
        EXPECT_EQ(std::string(line.name), std::string(name.data())) << line.text;
    }
}

} // namespace
