/*
 * Reads from Linux what a measurement needs to know of its surroundings: stolen time, the
 * processor's name, the processors it may use, and what a thread has spent running and waiting.
 * The counters come from /proc and from system calls, and are running totals, so a caller takes a
 * reading before and after and subtracts. A reading that fails yields a marker value rather than
 * zero, which must be ruled out before subtracting. The functions about a thread's usage describe
 * the calling thread, so they have to run on the thread being measured.
 */
#include "companions/crossover/measure/machine.hpp"

#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The fields of /proc/stat's "cpu" line up to steal, the eighth.
constexpr std::size_t stat_fields = 8;

// The line of /proc/cpuinfo that names the processor.
constexpr const char *name_field = "model name";

} // namespace

std::int64_t steal_ns()
{
    FILE *stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) {
        return unknown_steal;
    }
    std::array<unsigned long long, stat_fields> cpu{};
    // NOLINTNEXTLINE(cert-err34-c): the kernel's own counters, and every one of them must convert
    const int got = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", cpu.data(), &cpu[1], &cpu[2],
                                &cpu[3], &cpu[4], &cpu[5], &cpu[6], &cpu[7]);
    static_cast<void>(std::fclose(stat));
    const long hertz = sysconf(_SC_CLK_TCK);
    // All eight fields must convert: after a short read the steal field would still hold its
    // initial 0 and pass for a machine with no steal.
    if (got != static_cast<int>(stat_fields) || hertz <= 0) {
        return unknown_steal;
    }
    // The kernel counts in clock ticks. At 100 ticks a second one tick is 10,000,000 ns, so 25
    // ticks give 250,000,000 ns.
    return static_cast<std::int64_t>(cpu[stat_fields - 1]) * (ns_per_second / hertz);
}

std::int64_t steal_ns_of(const std::vector<int> &processors)
{
    FILE *stat = std::fopen("/proc/stat", "re");
    const long hertz = sysconf(_SC_CLK_TCK);
    // Either failure ends here, so the file has to be closed when only the tick rate was missing.
    if (stat == nullptr || hertz <= 0) {
        if (stat != nullptr) {
            static_cast<void>(std::fclose(stat));
        }
        return unknown_steal;
    }
    std::int64_t total = 0;
    std::size_t found = 0;
    std::array<char, 512> line{};
    // A line longer than the buffer arrives in pieces; these fail the parse below and are passed
    // over.
    while (std::fgets(line.data(), static_cast<int>(line.size()), stat) != nullptr) {
        int cpu = -1;
        std::array<unsigned long long, stat_fields> fields{};
        // NOLINTNEXTLINE(cert-err34-c): the kernel's own counters, and every one of them must convert
        const int got = std::sscanf(line.data(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, fields.data(),
                                    &fields[1], &fields[2], &fields[3], &fields[4], &fields[5], &fields[6], &fields[7]);
        if (got == static_cast<int>(stat_fields) + 1 &&
            std::find(processors.begin(), processors.end(), cpu) != processors.end()) {
            total += static_cast<std::int64_t>(fields[stat_fields - 1]) * (ns_per_second / hertz);
            ++found;
        }
    }
    static_cast<void>(std::fclose(stat));
    // A listed processor without a line makes the whole sum unknown instead of too small. So does
    // a number listed twice, since its one line is counted once. An empty list gives 0.
    return found == processors.size() ? total : unknown_steal;
}

bool processor_name_of(const char *line, char *name, std::size_t size)
{
    if (std::strncmp(line, name_field, std::strlen(name_field)) != 0) {
        return false;
    }
    // The size must be at least 1. A name line without a colon still returns true, with the name
    // left empty.
    name[0] = '\0';
    const char *colon = std::strchr(line, ':');
    if (colon != nullptr) {
        // Past the colon and the blanks after it, if any: a line may end at the colon.
        const char *text = colon + 1;
        text += std::strspn(text, " \t");
        static_cast<void>(std::snprintf(name, size, "%s", text));
        // Cuts at the first newline, double quote or backslash, so the name holds none of them;
        // snprintf has already shortened it to fit size.
        name[std::strcspn(name, "\n\"\\")] = '\0';
    }
    return true;
}

void processor_name(char *name, std::size_t size)
{
    // Set first, so that the name is a valid empty string if the file cannot be opened or has no
    // such line.
    name[0] = '\0';
    FILE *info = std::fopen("/proc/cpuinfo", "re");
    if (info == nullptr) {
        return;
    }
    std::array<char, 256> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), info) != nullptr) {
        // The first processor's name stands for the machine; later entries are not read.
        if (processor_name_of(line.data(), name, size)) {
            break;
        }
    }
    static_cast<void>(std::fclose(info));
}

std::vector<int> allowed_processors()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        // A failed call, as on a machine with more processors than cpu_set_t has room for, is
        // treated as an empty set and ends in the fallback to processor 0.
        CPU_ZERO(&cpus);
    }
    std::vector<int> places;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cpus)) {
            places.push_back(static_cast<int>(cpu));
        }
    }
    // Callers can rely on at least one entry, in ascending order.
    if (places.empty()) {
        places.push_back(0);
    }
    return places;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a thread and a processor, of different types
int pinto(pthread_t thread, int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(cpu), &one);
    // Returns the error number itself, 0 on success; errno is not the place to look.
    return pthread_setaffinity_np(thread, sizeof one, &one);
}

std::int64_t run_wait_ns()
{
    FILE *stat = std::fopen("/proc/thread-self/schedstat", "re");
    if (stat == nullptr) {
        return unknown_wait;
    }
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    // NOLINTNEXTLINE(cert-err34-c): the kernel's own counters, and both must convert
    const int got = std::fscanf(stat, "%llu %llu", &ran, &waited);
    static_cast<void>(std::fclose(stat));
    // The second number is the time the thread was ready to run but waited for a processor, in
    // nanoseconds.
    return got == 2 ? static_cast<std::int64_t>(waited) : unknown_wait;
}

processor_usage usage_now()
{
    rusage usage{};
    static_cast<void>(getrusage(RUSAGE_THREAD, &usage));
    // The three readings are taken one after another, not at one instant, and the last may be
    // unknown_wait while the others are good.
    return {thread_cpu_ns(), static_cast<std::int64_t>(usage.ru_nivcsw), run_wait_ns()};
}
