// The profile's hot path: what each hold costs when the profile is on. A
// hold finds its lock's slot in the thread's own table and adds to counters
// only that thread writes; one hold in sample_every reads the clock.

#include "companions/preload/profile.hpp"

#include "companions/preload/profile_tables.hpp"

#include <ctime>

namespace {

// Set before the thread's first hold, cleared as it exits. Initial-exec: the
// library is loaded with the program, and a hold then costs no call to find
// the thread's storage.
[[gnu::tls_model("initial-exec")]] thread_local thread_table *own_table = nullptr;

// What most_readers reads, under the control only: glibc keeps the count of
// readers in the first word of the lock, above three bits of state, and
// changes it with atomic instructions, so an atomic load of that word races
// with nothing. Read by a thread that holds a read hold, the lock is in its
// read phase, where every reader counted has its hold (a reader that comes
// in a write phase waits, and is counted only as that phase ends), so the
// count is the read holds inside at that instant, this one among them.
constexpr unsigned reader_shift = 3;

std::uint32_t readers_inside(const void *lock)
{
    const auto *word = static_cast<const unsigned *>(lock);
    return __atomic_load_n(word, __ATOMIC_RELAXED) >> reader_shift;
}

void record_sample(thread_table &table, const void *lock, sample_kind kind, std::int64_t length_ns)
{
    const auto length = static_cast<std::uint64_t>(length_ns < 0 ? 0 : length_ns) & sample_ns_mask;
    const std::uint64_t written = table.samples_written.load(std::memory_order_relaxed);
    sample_entry &entry = table.ring[written % ring_size];
    entry.lock.store(reinterpret_cast<std::uintptr_t>(lock), std::memory_order_relaxed);
    entry.kind_and_ns.store(static_cast<std::uint64_t>(kind) << sample_kind_shift | length, std::memory_order_relaxed);
    table.samples_written.store(written + 1, std::memory_order_release);
}

void note_most_readers(lock_slot &slot, const void *lock)
{
    if (!profile_under_control()) {
        return;
    }
    const std::uint32_t inside = readers_inside(lock);
    if (inside > slot.most_readers.load(std::memory_order_relaxed)) {
        slot.most_readers.store(inside, std::memory_order_relaxed);
    }
}

void count_wait(lock_slot &slot, hold_side side, std::int64_t waited_ns)
{
    const auto length = static_cast<std::uint64_t>(waited_ns < 0 ? 0 : waited_ns);
    if (side == hold_side::read) {
        bump(slot.read_waits);
        bump(slot.read_wait_ns, length);
    } else {
        bump(slot.write_waits);
        bump(slot.write_wait_ns, length);
    }
}

// Open addressing, probing on from the address's hash; a lock that finds no
// room within probe_limit shares the overflow slot.
[[gnu::always_inline]] inline lock_slot &slot_of(thread_table &table, const void *lock)
{
    const auto key = reinterpret_cast<std::uintptr_t>(lock);
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
    constexpr int slot_bits = 8;
    static_assert(slot_count == std::size_t{1} << slot_bits, "the hash picks one of slot_count");
    auto index = static_cast<std::size_t>((static_cast<std::uint64_t>(key) * golden) >> (64 - slot_bits));
    for (std::size_t probe = 0; probe < probe_limit; ++probe) {
        lock_slot &slot = table.slots[index];
        const std::uintptr_t held = slot.lock.load(std::memory_order_relaxed);
        if (held == key) [[likely]] {
            return slot;
        }
        if (held == 0) {
            slot.lock.store(key, std::memory_order_release);
            return slot;
        }
        index = (index + 1) % slot_count;
    }
    return table.other;
}

// What a hold that waited, follows a timed one or is timed itself adds: the
// clock is read here alone, off the common path.
[[gnu::noinline]] void taken_with_clock(thread_table &table, lock_slot &slot, const void *lock, hold_side side,
                                        std::int64_t waited_since_ns, bool timed)
{
    const std::int64_t now_ns = profile_now_ns();
    if (waited_since_ns >= 0) {
        count_wait(slot, side, now_ns - waited_since_ns);
    }
    if (slot.released_at_ns >= 0) {
        // The ask came as the wait began, or, with none, at the hold.
        const std::int64_t asked_ns = waited_since_ns >= 0 ? waited_since_ns : now_ns;
        record_sample(table, lock, sample_kind::between, asked_ns - slot.released_at_ns);
        slot.released_at_ns = -1;
    }
    if (timed) {
        slot.timed_side = side;
        slot.timed_since_ns = now_ns;
        if (side == hold_side::read) {
            note_most_readers(slot, lock);
        }
    }
}

[[gnu::noinline]] void end_timed_hold(thread_table &table, lock_slot &slot, const void *lock)
{
    const std::int64_t now_ns = profile_now_ns();
    const sample_kind kind = slot.timed_side == hold_side::read ? sample_kind::read_hold : sample_kind::write_hold;
    record_sample(table, lock, kind, now_ns - slot.timed_since_ns);
    slot.timed_since_ns = -1;
    slot.released_at_ns = now_ns;
}

} // namespace

thread_table *current_table()
{
    if (own_table != nullptr) [[likely]] {
        return own_table;
    }
    own_table = attach_table();
    return own_table;
}

thread_table *table_of_this_thread()
{
    return own_table;
}

void forget_this_thread_table()
{
    own_table = nullptr;
}

bool profile_on()
{
    const int known = profile_state.load(std::memory_order_acquire);
    if (known != profile_unknown) [[likely]] {
        return known == profile_is_on;
    }
    start_profile();
    return profile_state.load(std::memory_order_acquire) == profile_is_on;
}

std::int64_t profile_now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void profile_taken(const void *lock, hold_side side, std::int64_t waited_since_ns)
{
    thread_table *table = current_table();
    if (table == nullptr) [[unlikely]] {
        return;
    }
    lock_slot &slot = slot_of(*table, lock);
    counter &count = side == hold_side::read ? slot.reads : slot.writes;
    const std::uint64_t held = count.load(std::memory_order_relaxed) + 1;
    count.store(held, std::memory_order_relaxed);
    // The first of each sample_every is timed, so that a thread that holds a
    // lock only a few times is timed too.
    const bool timed = (held & (sample_every - 1)) == 1 && slot.timed_since_ns < 0;
    if (waited_since_ns >= 0 || slot.released_at_ns >= 0 || timed) [[unlikely]] {
        taken_with_clock(*table, slot, lock, side, waited_since_ns, timed);
    }
}

void profile_failed(const void *lock, hold_side /*side*/)
{
    thread_table *table = current_table();
    if (table == nullptr) [[unlikely]] {
        return;
    }
    bump(slot_of(*table, lock).failed_tries);
}

void profile_releasing(const void *lock)
{
    thread_table *table = current_table();
    if (table == nullptr) [[unlikely]] {
        return;
    }
    lock_slot &slot = slot_of(*table, lock);
    if (slot.timed_since_ns >= 0) [[unlikely]] {
        end_timed_hold(*table, slot, lock);
    }
}
