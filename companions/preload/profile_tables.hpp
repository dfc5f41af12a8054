#pragma once

// The profile's own records: each thread's table of the locks it used and
// its ring of samples, and the list that holds every table for the exit to
// read. A table's counters are written by its thread alone, as a relaxed
// load and store (a plain move on x86, no locked instruction), and read at
// exit with relaxed loads while other threads may still count: no shared
// counter on the hot path, and no data race.

#include "companions/preload/profile.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One hold in sample_every of each lock and side is timed, by the thread's
// own count of them: a power of two, so the pick is a mask.
constexpr std::uint32_t sample_every = 64;
static_assert(sample_every > 1 && (sample_every & (sample_every - 1)) == 0, "a power of two");

// The locks a thread keeps apart; the rest share the overflow slot.
constexpr std::size_t slot_count = 256;
// How far a lookup probes before it gives the lock the overflow slot.
constexpr std::size_t probe_limit = 16;
// The samples a thread keeps: the newest, so memory stays bounded.
constexpr std::size_t ring_size = 2048;

using counter = std::atomic<std::uint64_t>;

// The text of an error number: the GNU strerror_r, safe from any thread,
// which may give a static string rather than fill room.
constexpr std::size_t error_text_room = 128;
inline const char *error_text(int error, std::array<char, error_text_room> &room)
{
    return strerror_r(error, room.data(), room.size());
}

// Adds to a counter that only the calling thread writes.
inline void bump(counter &value, std::uint64_t by = 1)
{
    value.store(value.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// One lock as one thread used it.
struct lock_slot {
    std::atomic<std::uintptr_t> lock{0}; // its address; 0 while the slot is free
    counter reads{0};
    counter writes{0};
    counter failed_tries{0};
    counter read_waits{0};
    counter read_wait_ns{0};
    counter write_waits{0};
    counter write_wait_ns{0};
    // The threads that read and wrote it through this table before its
    // present thread, and the counts they left, so that a table passed to a
    // new thread still tells its threads apart.
    counter earlier_readers{0};
    counter earlier_writers{0};
    counter reads_before{0};
    counter writes_before{0};
    std::atomic<std::uint32_t> most_readers{0};
    // The thread's own, never read by another: when the hold being timed
    // came (-1 if none is), and when the thread last released a timed one.
    // A hold of the lock taken again inside the timed one ends it at its own
    // release: rare, and only ever shorter.
    hold_side timed_side = hold_side::read;
    std::int64_t timed_since_ns = -1;
    std::int64_t released_at_ns = -1;
};

// What a sample measured.
enum class sample_kind : std::uint64_t { read_hold = 0, write_hold = 1, between = 2 };

// One sample: the lock's address, and the kind in the top two bits above
// the length in ns.
struct sample_entry {
    std::atomic<std::uintptr_t> lock{0};
    std::atomic<std::uint64_t> kind_and_ns{0};
};

constexpr int sample_kind_shift = 62;
constexpr std::uint64_t sample_ns_mask = (std::uint64_t{1} << sample_kind_shift) - 1;

// A thread's table: found again through the list, never freed. A thread that
// exits leaves it, counts and all, to the next thread that starts.
struct thread_table {
    thread_table *next = nullptr; // the list's, set before the table is published
    std::atomic<bool> in_use{false};
    counter threads_before{0}; // threads that held a lock through it before its present one
    std::atomic<std::uint64_t> samples_written{0};
    std::array<lock_slot, slot_count> slots;
    lock_slot other; // the locks past the table's room
    std::array<sample_entry, ring_size> ring;
};

// The calling thread's table, attached at its first hold; nullptr if no
// memory could be had for one, and then the thread goes uncounted.
thread_table *current_table();

// A table for the calling thread: a free one of the list, or a new one.
thread_table *attach_table();

// The calling thread's table as it stands, nullptr before its first hold;
// and forgetting it, as the thread exits.
thread_table *table_of_this_thread();
void forget_this_thread_table();

// The holds a table's present thread took, past those its earlier ones left.
std::uint64_t holds_of_present_thread(const thread_table &table);

// The first table of the list; each next one through next.
thread_table *first_table();

// Starts the profile's clock and its thread bookkeeping: once, safely from
// any first call.
void start_profile();

// Whether the profile is on, once started: profile_unknown before.
enum profile_state_value : int { profile_unknown, profile_is_off, profile_is_on };
extern std::atomic<int> profile_state;

// When the profile started, in ns on CLOCK_MONOTONIC.
std::int64_t profile_started_ns();

// The folder RWKIND_PROFILE names; nullptr when the profile is off.
const char *profile_folder();

// The kind RWKIND names, "control" when unset or empty; and whether it is
// the control, under which the locks' words are glibc's own.
const char *profile_kind();
bool profile_under_control();
