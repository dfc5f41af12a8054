#pragma once

// The read holds the calling thread has, in a list of its own: it tells an
// unlock whether it releases a read or a write, and which read, and it finds
// a read hold asked for again by the thread that has it. A thread that ends
// holding a read leaves the hold behind, as glibc's lock does.

#include <cstddef>

// The most read holds a thread keeps at once under a kind that lists them:
// one more is refused with EAGAIN, as POSIX's limit on read holds says.
constexpr std::size_t most_held_reads = 64;

// What a read hold was: a slot of a kind's own (a visible reader's), or
// none when the kind's underlying read side holds it.
constexpr std::size_t no_read_slot = static_cast<std::size_t>(-1);

// Whether the thread holds a read of lock.
bool holds_read(const void *lock) noexcept;

// Whether the list has room for one more.
bool read_room() noexcept;

// Lists a read hold of lock, in slot; the caller made sure of room.
void add_read(const void *lock, std::size_t slot) noexcept;

// Takes the latest read hold of lock off the list: its slot, or false when
// the thread holds no read of lock, so that the unlock is a write's.
bool take_read(const void *lock, std::size_t *slot) noexcept;

// Under every kind but the control: ends the process, naming the lock,
// when the thread asks again for a read it holds, which can wait for good;
// EAGAIN when the list is full; else 0.
int refuse_read(const void *lock) noexcept;
