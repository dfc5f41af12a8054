#pragma once

// Each lock's read bias, which does not fit beside glibc's fields in the
// lock: a table beside it, keyed by the lock's address. Open addressing of a
// fixed size, with no lock of its own, so that a child forked at any moment
// finds it whole: a key, once claimed, is never taken back, and a lock
// destroyed and made again at the same address finds its entry reset. A lock
// that finds no entry (the table full along its probe) goes unbiased, which
// is still correct: its reads take its own read side.

#include "locks/biased.hpp"
#include "locks/std_policy.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

using lock_bias = read_bias<std_policy>;

// One entry to a line of its own: the bias is read by every reader of its
// lock, and a writer of another lock must not move the line.
struct alignas(64) side_entry {
    std::atomic<std::uintptr_t> key{0};
    lock_bias bias{};
};

template <std::size_t entry_count> class side_table {
public:
    static_assert(entry_count > 0 && (entry_count & (entry_count - 1)) == 0, "a power of two of entries");
    // How far from its home a lock's entry may lie.
    static constexpr std::size_t most_probes = 32;

    // The lock's entry, claimed now if it has none; null when the table has
    // no room for it along its probe.
    lock_bias *find_or_add(const void *lock) noexcept { return look(lock, true); }

    // The lock's entry, or null when it has none.
    lock_bias *find(const void *lock) noexcept { return look(lock, false); }

    // A lock made or destroyed: its entry, if it has one, as a fresh one.
    // No other thread may use the lock meanwhile, as POSIX asks of both.
    void reset(const void *lock) noexcept
    {
        if (lock_bias *bias = find(lock)) {
            bias->biased.store(false, std::memory_order_relaxed);
            bias->inhibit_until_ns.store(0, std::memory_order_relaxed);
        }
    }

private:
    static std::size_t home_of(std::uintptr_t key) noexcept
    {
        std::uint64_t mixed = static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15U;
        mixed ^= mixed >> 29U;
        return static_cast<std::size_t>(mixed & (entry_count - 1));
    }

    lock_bias *look(const void *lock, bool add) noexcept
    {
        const auto key = reinterpret_cast<std::uintptr_t>(lock);
        const std::size_t home = home_of(key);
        for (std::size_t probe = 0; probe < most_probes; ++probe) {
            side_entry &entry = entries_[(home + probe) & (entry_count - 1)];
            std::uintptr_t found = entry.key.load(std::memory_order_acquire);
            if (found == 0 && add) {
                // A fresh entry's bias is clear: its first slow read sets it.
                if (entry.key.compare_exchange_strong(found, key, std::memory_order_acq_rel)) {
                    return &entry.bias;
                }
            }
            if (found == key) {
                return &entry.bias;
            }
            if (found == 0) {
                return nullptr;
            }
        }
        return nullptr;
    }

    std::array<side_entry, entry_count> entries_{};
};
