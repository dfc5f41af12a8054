// The profile file, made at exit from every thread's table while other
// threads may still count: every figure is read with a relaxed load, and a
// hold counted as the file is made may be in it or not. Plain arrays from
// malloc, sorted in place: the library loads nothing of the C++ runtime.

#include "companions/preload/profile_write.hpp"

#include "common/median.hpp"
#include "companions/preload/profile_tables.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// The median and the 99th percentile of one kind of sample, in ns.
struct spread {
    std::uint64_t median_ns = 0;
    std::uint64_t high_ns = 0;
};

// One lock, over every thread that used it.
struct lock_total {
    // 0 for the line that gathers the overflow slots; a slot in use has its lock's address, which
    // is not 0.
    std::uintptr_t at;
    std::uint64_t reads;
    std::uint64_t writes;
    std::uint64_t failed_tries;
    std::uint64_t read_waits;
    std::uint64_t read_wait_ns;
    std::uint64_t write_waits;
    std::uint64_t write_wait_ns;
    // The greatest figure of any one table, not a sum over them as the counts are.
    std::uint64_t most_readers;
    std::uint64_t reader_threads;
    std::uint64_t writer_threads;
    std::array<spread, 3> spreads; // by sample_kind
};

// One ring entry with its packed word taken apart, so that the samples can be sorted by lock, then
// kind, then length.
struct sample_row {
    std::uintptr_t lock;
    std::uint64_t kind;
    std::uint64_t length_ns;
};

// An array from calloc, freed as it goes; nullptr if none could be had.
template <class item_type> class scratch {
public:
    // calloc may answer a count of 0 with nullptr, so at least one item is asked for and nullptr
    // always means that memory ran out. The items start as zero bytes and no constructor or
    // destructor runs on them, which suits the plain structs and numbers kept here.
    explicit scratch(std::size_t count)
        : items_(static_cast<item_type *>(std::calloc(count == 0 ? 1 : count, sizeof(item_type))))
    {
    }
    // The array has one owner: a copy would free the same memory a second time.
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    ~scratch() { std::free(items_); }
    [[nodiscard]] item_type *items() const { return items_; }

private:
    item_type *items_;
};

std::uint64_t load(const counter &value)
{
    return value.load(std::memory_order_relaxed);
}

// The threads a slot counts: those before the present one, and the present
// one if it added since.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the threads, then the counts they left, then the count
std::uint64_t threads_of(const counter &earlier, const counter &before, const counter &now)
{
    // With 2 earlier threads, 40 reads left by them and 55 reads now, the present thread has added
    // 15 and the answer is 3. With 40 reads now it has added none, and the answer stays 2.
    const std::uint64_t before_count = before.load(std::memory_order_acquire);
    return load(earlier) + (load(now) > before_count ? 1 : 0);
}

bool used(const lock_slot &slot)
{
    // A slot can have an address and no counts, as when child_begins has zeroed it after a fork;
    // such a slot gets no line in the file.
    return load(slot.reads) + load(slot.writes) + load(slot.failed_tries) > 0;
}

lock_total total_of(std::uintptr_t at, const lock_slot &slot)
{
    // The values go in by position and must keep the order of lock_total's members. The spreads
    // start at zero and are filled by spread_samples once the slots are merged.
    return {at,
            load(slot.reads),
            load(slot.writes),
            load(slot.failed_tries),
            load(slot.read_waits),
            load(slot.read_wait_ns),
            load(slot.write_waits),
            load(slot.write_wait_ns),
            slot.most_readers.load(std::memory_order_relaxed),
            threads_of(slot.earlier_readers, slot.reads_before, slot.reads),
            threads_of(slot.earlier_writers, slot.writes_before, slot.writes),
            {}};
}

void add_to(lock_total &into, const lock_total &more)
{
    into.reads += more.reads;
    into.writes += more.writes;
    into.failed_tries += more.failed_tries;
    into.read_waits += more.read_waits;
    into.read_wait_ns += more.read_wait_ns;
    into.write_waits += more.write_waits;
    into.write_wait_ns += more.write_wait_ns;
    // Each table's figure is a peak, so peaks of 3 and 5 merge to 5, where a sum would tell of 8
    // readers at once that nobody saw.
    into.most_readers = std::max(into.most_readers, more.most_readers);
    into.reader_threads += more.reader_threads;
    into.writer_threads += more.writer_threads;
}

// Every used slot of every table, at most room of them (threads may add
// slots as this reads), merged by lock: how many locks.
std::size_t gather_locks(lock_total *locks, std::size_t room)
{
    std::size_t count = 0;
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        for (const lock_slot &slot : table->slots) {
            const std::uintptr_t at = slot.lock.load(std::memory_order_acquire);
            // Slots past room are left out rather than written beyond the array; profile_text
            // makes room for more than it counted just before.
            if (at != 0 && used(slot) && count < room) {
                locks[count++] = total_of(at, slot);
            }
        }
        if (used(table->other) && count < room) {
            // A lock that one thread keeps in a slot and another thread counts in its overflow has
            // its figures split between its own line and this one.
            locks[count++] = total_of(0, table->other); // the overflow's lines merge at 0
        }
    }
    // Sorting by address puts the slots of one lock side by side, which the merge below needs, and
    // it is also the order spread_samples walks in.
    std::sort(locks, locks + count, [](const lock_total &left, const lock_total &right) { return left.at < right.at; });
    std::size_t merged = 0;
    // Merges in place: addresses 0x10, 0x10, 0x20 become two entries, the first holding both sums.
    // merged never passes index, so no entry is overwritten before it has been read.
    for (std::size_t index = 0; index < count; ++index) {
        if (merged > 0 && locks[merged - 1].at == locks[index].at) {
            add_to(locks[merged - 1], locks[index]);
        } else {
            locks[merged++] = locks[index];
        }
    }
    return merged;
}

std::size_t slots_in_use()
{
    std::size_t count = 0;
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        count +=
            static_cast<std::size_t>(std::count_if(table->slots.begin(), table->slots.end(), [](const lock_slot &slot) {
                return slot.lock.load(std::memory_order_relaxed) != 0;
            }));
        // One more for the table's overflow slot, which gather_locks may add as a line of its own.
        ++count;
    }
    return count;
}

std::size_t samples_kept()
{
    std::size_t count = 0;
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        // samples_written goes on counting past the ring's size, while the ring holds at most
        // ring_size samples, so the smaller of the two is what there is to read.
        count += static_cast<std::size_t>(
            std::min<std::uint64_t>(table->samples_written.load(std::memory_order_acquire), ring_size));
    }
    return count;
}

// Every thread's samples, at most room of them, sorted by lock, kind and
// length: how many.
std::size_t gather_samples(sample_row *rows, std::size_t room)
{
    std::size_t count = 0;
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        const std::uint64_t written = table->samples_written.load(std::memory_order_acquire);
        const std::uint64_t kept = std::min<std::uint64_t>(written, ring_size);
        // With 5000 samples written and a ring of 2048, index runs from 2952 to 4999 and starts at
        // place 2952 % 2048 = 904, the oldest sample still kept. With 10 written it runs from 0 to
        // 9.
        for (std::uint64_t index = written - kept; index < written && count < room; ++index) {
            const sample_entry &entry = table->ring[index % ring_size];
            const std::uint64_t kind_and_ns = entry.kind_and_ns.load(std::memory_order_relaxed);
            // The top two bits are the kind and the other 62 the length: a word of (1 << 62) + 500
            // is a write hold of 500 ns.
            rows[count++] = {entry.lock.load(std::memory_order_relaxed), kind_and_ns >> sample_kind_shift,
                             kind_and_ns & sample_ns_mask};
        }
    }
    std::sort(rows, rows + count, [](const sample_row &left, const sample_row &right) {
        if (left.lock != right.lock) {
            return left.lock < right.lock;
        }
        return left.kind != right.kind ? left.kind < right.kind : left.length_ns < right.length_ns;
    });
    return count;
}

// Each lock's spreads from the sorted samples; values is room for the
// lengths of one lock's kind.
void spread_samples(std::span<lock_total> locks, std::span<const sample_row> rows, std::uint64_t *values)
{
    // One walk over two lists sorted by address: row only moves forward, so locks must still be in
    // the order gather_locks left them. Were they already sorted by holds, the samples of a lock
    // with a lower address could be passed over before its turn came.
    const sample_row *row = rows.data();
    const sample_row *end = rows.data() + rows.size();
    for (lock_total &lock : locks) {
        // Samples of the overflow's locks, at their own addresses, match no
        // line; those of a lock sort before its line's.
        while (row != end && row->lock < lock.at) {
            ++row;
        }
        for (; row != end && row->lock == lock.at;) {
            const std::uint64_t kind = row->kind;
            std::size_t count = 0;
            // Takes the run of one lock and one kind. Within it the rows are sorted by length, so
            // values is filled in ascending order, as the percentile's span is named. A lock
            // without samples of a kind keeps zeros for it.
            for (; row != end && row->lock == lock.at && row->kind == kind; ++row) {
                values[count++] = row->length_ns;
            }
            // Two bits can hold 3, which is no sample_kind; such a run is stepped over instead of
            // being used as an index into spreads.
            if (kind < lock.spreads.size()) {
                const std::span<const std::uint64_t> sorted(values, count);
                // The median of whole ns is whole or a half: twice it is whole.
                const auto twice = static_cast<std::uint64_t>(2 * median_of(std::span<std::uint64_t>(values, count)));
                // Halves round up: a median of 3.5 gives twice = 7 and (7 + 1) / 2 = 4, while a
                // median of 3 gives twice = 6 and 7 / 2 = 3.
                lock.spreads[static_cast<std::size_t>(kind)] = {(twice + 1) / 2,
                                                                static_cast<std::uint64_t>(percentile_of(sorted, 99))};
            }
        }
    }
}

// A line formatted into room, then added to text: false if either failed.
template <std::size_t size> bool add_line(text_buffer &text, const std::array<char, size> &room, int length)
{
    // snprintf returns the length the whole line needs, even when it did not fit, so a length of
    // size or more means a line cut short; it is refused rather than added in part.
    return length > 0 && static_cast<std::size_t>(length) < size &&
           text.append(room.data(), static_cast<std::size_t>(length));
}

// The keys here and lock_keys in profile_read.cpp must agree, since the reader refuses a lock line
// that lacks one it knows. other_locks=1 marks the overflow's line, and the reader passes over
// that key.
bool add_lock_line(text_buffer &text, const lock_total &lock)
{
    const spread &read_hold = lock.spreads[static_cast<std::size_t>(sample_kind::read_hold)];
    const spread &write_hold = lock.spreads[static_cast<std::size_t>(sample_kind::write_hold)];
    const spread &between = lock.spreads[static_cast<std::size_t>(sample_kind::between)];
    std::array<char, 1024> room{};
    const int length =
        std::snprintf(room.data(), room.size(),
                      "lock at=0x%" PRIxPTR " reads=%" PRIu64 " writes=%" PRIu64 " failed_tries=%" PRIu64
                      " read_waits=%" PRIu64 " read_wait_ns=%" PRIu64 " write_waits=%" PRIu64 " write_wait_ns=%" PRIu64
                      " read_hold_p50_ns=%" PRIu64 " read_hold_p99_ns=%" PRIu64 " write_hold_p50_ns=%" PRIu64
                      " write_hold_p99_ns=%" PRIu64 " between_p50_ns=%" PRIu64 " between_p99_ns=%" PRIu64
                      " most_readers=%" PRIu64 " reader_threads=%" PRIu64 " writer_threads=%" PRIu64 "%s\n",
                      lock.at, lock.reads, lock.writes, lock.failed_tries, lock.read_waits, lock.read_wait_ns,
                      lock.write_waits, lock.write_wait_ns, read_hold.median_ns, read_hold.high_ns,
                      write_hold.median_ns, write_hold.high_ns, between.median_ns, between.high_ns, lock.most_readers,
                      lock.reader_threads, lock.writer_threads, lock.at == 0 ? " other_locks=1" : "");
    return add_line(text, room, length);
}

bool write_all(int file, const text_buffer &text)
{
    // write may take fewer bytes than it is given, so the loop goes on from what was done, and a
    // call that a signal broke off is made again.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(file, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write of nothing sets no errno, so EIO is put there for the caller to report;
            // without it the message would tell of some older error.
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void report_unwritten(const char *path, int error)
{
    std::array<char, error_text_room> room{};
    std::array<char, 4200> line{};
    const int length = std::snprintf(line.data(), line.size(), "librwkind: cannot write the profile %s: %s\n", path,
                                     error_text(error, room));
    // A long path can make the message longer than line; length is then more than the array holds,
    // and the min keeps the write to the characters snprintf really stored.
    if (length > 0 && write(STDERR_FILENO, line.data(),
                            std::min<std::size_t>(static_cast<std::size_t>(length), line.size() - 1)) < 0) {
        return; // nowhere left to say it
    }
}

// As the library unloads, after the program's own exit handlers.
[[gnu::destructor]] void profile_unloads()
{
    // Writing the profile makes many calls that may set errno, so it is put back for whatever
    // still runs after this.
    const int saved_errno = errno;
    if (const char *folder = profile_folder(); folder != nullptr) {
        write_profile(folder);
    }
    errno = saved_errno;
}

} // namespace

text_buffer::~text_buffer()
{
    std::free(text_);
}

bool text_buffer::append(const char *more, std::size_t length)
{
    // One byte beyond length is needed for the closing '\0', hence <=. With room_ 4096 and size_
    // 4090, five more characters fit, and six call make_room(7), which grows the buffer to 8192.
    if (room_ - size_ <= length && !make_room(length + 1)) {
        return false;
    }
    std::memcpy(text_ + size_, more, length);
    size_ += length;
    // size_ leaves the '\0' out, so the next append overwrites it and write_all does not send it
    // to the file.
    text_[size_] = '\0';
    return true;
}

bool text_buffer::make_room(std::size_t more)
{
    // Doubling keeps the number of reallocations small as lines are added one by one; size_ + more
    // wins when a single piece needs more than that.
    const auto room = std::max<std::size_t>({room_ * 2, size_ + more, 4096});
    auto *grown = static_cast<char *>(std::realloc(text_, room));
    // A failed realloc leaves the old block as it was, so text_ still owns it and the destructor
    // frees it.
    if (grown == nullptr) {
        return false;
    }
    text_ = grown;
    room_ = room;
    return true;
}

bool profile_text(text_buffer &into)
{
    // Room for the slots and samples as they stand, and some that may come.
    const std::size_t lock_room = slots_in_use() + slot_count;
    // Every sample could belong to one lock and kind, so values gets the same room as rows.
    const std::size_t sample_room = samples_kept() + ring_size;
    const scratch<lock_total> locks(lock_room);
    const scratch<sample_row> rows(sample_room);
    const scratch<std::uint64_t> values(sample_room);
    if (locks.items() == nullptr || rows.items() == nullptr || values.items() == nullptr) {
        return false;
    }
    const std::size_t lock_count = gather_locks(locks.items(), lock_room);
    const std::span<lock_total> used_locks(locks.items(), lock_count);
    spread_samples(used_locks, std::span<const sample_row>(rows.items(), gather_samples(rows.items(), sample_room)),
                   values.items());
    // The hottest lock comes first, by reads and writes together, and equal ones go by address, so
    // the order does not depend on the sort. This must come after spread_samples, which needs the
    // order by address.
    std::sort(used_locks.begin(), used_locks.end(), [](const lock_total &left, const lock_total &right) {
        const std::uint64_t left_holds = left.reads + left.writes;
        const std::uint64_t right_holds = right.reads + right.writes;
        return left_holds != right_holds ? left_holds > right_holds : left.at < right.at;
    });
    std::uint64_t holds = 0;
    std::uint64_t threads = 0;
    for (const lock_total &lock : used_locks) {
        holds += lock.reads + lock.writes;
    }
    // Threads are counted by table, not by adding up the locks' reader_threads and writer_threads:
    // a thread that used five locks would be counted five times there.
    for (const thread_table *table = first_table(); table != nullptr; table = table->next) {
        threads += load(table->threads_before) + (holds_of_present_thread(*table) > 0 ? 1 : 0);
    }
    // In a forked child the start was set anew by child_begins, so this is the time since the
    // fork.
    const double seconds = static_cast<double>(profile_now_ns() - profile_started_ns()) / 1e9;
    std::array<char, 256> room{};
    const int length = std::snprintf(room.data(), room.size(),
                                     "rwkind profile 1\nprocess pid=%ld kind=%s seconds=%.6f holds=%" PRIu64
                                     " threads=%" PRIu64 " sample_every=%u locks=%zu\n",
                                     static_cast<long>(getpid()), profile_kind(), seconds, holds, threads,
                                     static_cast<unsigned>(sample_every), lock_count);
    bool fits = add_line(into, room, length);
    for (const lock_total &lock : used_locks) {
        // After the first line that cannot be added, fits stays false and no more are tried.
        fits = fits && add_lock_line(into, lock);
    }
    return fits;
}

bool write_profile(const char *folder)
{
    std::array<char, 4200> path{};
    static_cast<void>(std::snprintf(path.data(), path.size(), "%s/profile.%ld", folder, static_cast<long>(getpid())));
    text_buffer text;
    // The text is made whole before the file is opened, so running out of memory leaves no file
    // behind.
    if (!profile_text(text)) {
        report_unwritten(path.data(), ENOMEM);
        return false;
    }
    // O_EXCL refuses a name that already exists, so an older profile of the same pid is kept and
    // the failure is reported; mode 0600 lets only the owner read or write the file.
    const int file = open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        report_unwritten(path.data(), errno);
        return false;
    }
    const bool written = write_all(file, text);
    // close may change errno, so the write's own error is kept for the report below.
    const int write_error = errno;
    // A failed close is reported only when the write went well, so that one profile gives at most
    // one message.
    if (close(file) != 0 && written) {
        report_unwritten(path.data(), errno);
        return false;
    }
    if (!written) {
        report_unwritten(path.data(), write_error);
    }
    return written;
}
