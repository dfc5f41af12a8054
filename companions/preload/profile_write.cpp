// The profile file, made at exit from every thread's table while other
// threads may still count: every figure is read with a relaxed load, and a
// hold counted as the file is made may be in it or not.

#include "companions/preload/profile_write.hpp"

#include "common/median.hpp"
#include "companions/preload/profile_tables.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <vector>

namespace {

// One lock, over every thread that used it.
struct lock_total {
    std::uintptr_t at = 0;
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::uint64_t failed_tries = 0;
    std::uint64_t read_waits = 0;
    std::uint64_t read_wait_ns = 0;
    std::uint64_t write_waits = 0;
    std::uint64_t write_wait_ns = 0;
    std::uint32_t most_readers = 0;
    std::uint64_t reader_threads = 0;
    std::uint64_t writer_threads = 0;
    std::array<std::vector<std::uint64_t>, 3> samples; // by sample_kind
};

using lock_totals = std::map<std::uintptr_t, lock_total>;

std::uint64_t load(const counter &value)
{
    return value.load(std::memory_order_relaxed);
}

// The threads a slot counts: those before the present one, and the present
// one if it added since.
std::uint64_t threads_of(const counter &earlier, const counter &before, const counter &now)
{
    const std::uint64_t before_count = before.load(std::memory_order_acquire);
    return load(earlier) + (load(now) > before_count ? 1 : 0);
}

void add_slot(lock_totals &totals, std::uintptr_t at, const lock_slot &slot)
{
    lock_total &total = totals[at];
    total.at = at;
    total.reads += load(slot.reads);
    total.writes += load(slot.writes);
    total.failed_tries += load(slot.failed_tries);
    total.read_waits += load(slot.read_waits);
    total.read_wait_ns += load(slot.read_wait_ns);
    total.write_waits += load(slot.write_waits);
    total.write_wait_ns += load(slot.write_wait_ns);
    total.most_readers = std::max(total.most_readers, slot.most_readers.load(std::memory_order_relaxed));
    total.reader_threads += threads_of(slot.earlier_readers, slot.reads_before, slot.reads);
    total.writer_threads += threads_of(slot.earlier_writers, slot.writes_before, slot.writes);
}

void add_samples(lock_totals &totals, const thread_table &table)
{
    const std::uint64_t written = table.samples_written.load(std::memory_order_acquire);
    const std::uint64_t kept = std::min<std::uint64_t>(written, ring_size);
    for (std::uint64_t index = written - kept; index < written; ++index) {
        const sample_entry &entry = table.ring[index % ring_size];
        const auto found = totals.find(entry.lock.load(std::memory_order_relaxed));
        const std::uint64_t kind_and_ns = entry.kind_and_ns.load(std::memory_order_relaxed);
        const std::uint64_t kind = kind_and_ns >> sample_kind_shift;
        if (found != totals.end() && kind < found->second.samples.size()) {
            found->second.samples[kind].push_back(kind_and_ns & sample_ns_mask);
        }
    }
}

// Every lock used, hottest first; the overflow slots at address 0.
std::vector<lock_total> gather(std::uint64_t &threads)
{
    lock_totals totals;
    threads = 0;
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        threads += load(table->threads_before) + (holds_of_present_thread(*table) > 0 ? 1 : 0);
        for (const lock_slot &slot : table->slots) {
            const std::uintptr_t at = slot.lock.load(std::memory_order_acquire);
            if (at != 0 && load(slot.reads) + load(slot.writes) + load(slot.failed_tries) > 0) {
                add_slot(totals, at, slot);
            }
        }
        if (load(table->other.reads) + load(table->other.writes) + load(table->other.failed_tries) > 0) {
            add_slot(totals, 0, table->other);
        }
    }
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        add_samples(totals, *table);
    }
    std::vector<lock_total> locks;
    locks.reserve(totals.size());
    for (auto &entry : totals) {
        locks.push_back(std::move(entry.second));
    }
    std::stable_sort(locks.begin(), locks.end(), [](const lock_total &left, const lock_total &right) {
        return left.reads + left.writes > right.reads + right.writes;
    });
    return locks;
}

// The median and the 99th percentile, in whole ns; 0 and 0 for no samples.
std::array<long long, 2> spread_of(std::vector<std::uint64_t> &values)
{
    const double median = median_of(std::span<std::uint64_t>(values)); // sorts them
    const double high = percentile_of(std::span<const std::uint64_t>(values), 99);
    return {std::llround(median), std::llround(high)};
}

[[gnu::format(printf, 2, 3)]] void append(std::string &text, const char *format, ...)
{
    std::array<char, 256> line{};
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(line.data(), line.size(), format, values);
    va_end(values);
    if (length > 0) {
        text.append(line.data(), std::min<std::size_t>(static_cast<std::size_t>(length), line.size() - 1));
    }
}

void append_lock(std::string &text, lock_total &lock)
{
    const auto read_hold = spread_of(lock.samples[static_cast<std::size_t>(sample_kind::read_hold)]);
    const auto write_hold = spread_of(lock.samples[static_cast<std::size_t>(sample_kind::write_hold)]);
    const auto between = spread_of(lock.samples[static_cast<std::size_t>(sample_kind::between)]);
    append(text, "lock at=0x%" PRIxPTR " reads=%" PRIu64 " writes=%" PRIu64 " failed_tries=%" PRIu64, lock.at,
           lock.reads, lock.writes, lock.failed_tries);
    append(text, " read_waits=%" PRIu64 " read_wait_ns=%" PRIu64 " write_waits=%" PRIu64 " write_wait_ns=%" PRIu64,
           lock.read_waits, lock.read_wait_ns, lock.write_waits, lock.write_wait_ns);
    append(text, " read_hold_p50_ns=%lld read_hold_p99_ns=%lld write_hold_p50_ns=%lld write_hold_p99_ns=%lld",
           read_hold[0], read_hold[1], write_hold[0], write_hold[1]);
    append(text, " between_p50_ns=%lld between_p99_ns=%lld most_readers=%u", between[0], between[1],
           static_cast<unsigned>(lock.most_readers));
    append(text, " reader_threads=%" PRIu64 " writer_threads=%" PRIu64 "%s\n", lock.reader_threads, lock.writer_threads,
           lock.at == 0 ? " other_locks=1" : "");
}

bool write_all(int file, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(file, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void report_unwritten(const std::string &path, int error)
{
    std::string line = "librwkind: cannot write the profile " + path + ": " + std::strerror(error) + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
        return; // nowhere left to say it
    }
}

// As the library unloads, after the program's own exit handlers.
[[gnu::destructor]] void profile_unloads()
{
    const int saved_errno = errno;
    if (const char *folder = profile_folder(); folder != nullptr) {
        write_profile(folder);
    }
    errno = saved_errno;
}

} // namespace

std::string profile_text()
{
    std::uint64_t threads = 0;
    std::vector<lock_total> locks = gather(threads);
    std::uint64_t holds = 0;
    for (const lock_total &lock : locks) {
        holds += lock.reads + lock.writes;
    }
    const double seconds = static_cast<double>(profile_now_ns() - profile_started_ns()) / 1e9;
    std::string text = "rwkind profile 1\n";
    append(text, "process pid=%ld kind=%s seconds=%.6f holds=%" PRIu64 " threads=%" PRIu64, static_cast<long>(getpid()),
           profile_kind(), seconds, holds, threads);
    append(text, " sample_every=%u locks=%zu\n", static_cast<unsigned>(sample_every), locks.size());
    for (lock_total &lock : locks) {
        append_lock(text, lock);
    }
    return text;
}

bool write_profile(const char *folder)
{
    const std::string text = profile_text();
    const std::string path = std::string(folder) + "/profile." + std::to_string(getpid());
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        report_unwritten(path, errno);
        return false;
    }
    const bool written = write_all(file, text);
    const int write_error = errno;
    if (close(file) != 0 && written) {
        report_unwritten(path, errno);
        return false;
    }
    if (!written) {
        report_unwritten(path, write_error);
    }
    return written;
}
