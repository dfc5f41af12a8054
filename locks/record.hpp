#pragma once

// A record larger than the pair: a whole number of ints, every one of which
// each write sets to that write's mark, so that a read can tell it saw one
// write whole and never words of two. The copy-on-write kinds publish
// copies of it, and count them.

#include "locks/marks.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Aligned to its size up to a cache line, so that a record of 16 words is
// one line, not the halves of two, and one of 2 is the pair's 8 bytes.
template <std::size_t words> class alignas(std::bit_floor(std::min<std::size_t>(words * sizeof(int), 64))) record {
public:
    static_assert(words >= 2, "a record is at least the pair's two words");

    // Every word carries mark.
    explicit record(int mark) { words_.fill(mark); }

    // The mark every word carries, or torn_mark.
    [[nodiscard]] int mark() const
    {
        return mark_of_words(words, [this](std::size_t i) { return words_[i]; });
    }

    // Every word set to mark: a write in place, for a kind whose lock keeps
    // readers out while it runs.
    void rewrite(int mark) { words_.fill(mark); }

    [[nodiscard]] int first() const { return words_.front(); }
    [[nodiscard]] int last() const { return words_.back(); }
    // The bytes a read covers.
    [[nodiscard]] static constexpr std::size_t bytes() { return words * sizeof(int); }

private:
    std::array<int, words> words_;
};

static_assert(sizeof(record<2>) == 8 && sizeof(record<16>) == 64 && alignof(record<4096>) == 64);

// A record whose size is set at run time, on the heap: its whole ints, and
// the tail of bytes past them, every one of which each write sets to that
// write's mark, as record's. The same verbs as record's.
class sized_record {
public:
    // The pair's 8 bytes, until a size is given.
    explicit sized_record(int mark) : sized_record(record_shape{}, mark) {}
    sized_record(record_shape shape, int mark) : shape_(shape), words_(shape.words) { rewrite(mark); }

    [[nodiscard]] int mark() const
    {
        const int *const words = words_.data();
        return mark_of_record(
            shape_, [words](std::size_t i) { return words[i]; }, [this](std::size_t i) { return tail_[i]; });
    }
    void rewrite(int mark)
    {
        std::fill(words_.begin(), words_.end(), mark);
        std::fill(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(shape_.tail), tail_mark(mark));
    }
    [[nodiscard]] int first() const { return words_.front(); }
    [[nodiscard]] int last() const { return words_.back(); }
    // The bytes a read covers.
    [[nodiscard]] std::size_t bytes() const { return shape_bytes(shape_); }

private:
    record_shape shape_;
    std::vector<int> words_;
    std::array<unsigned char, sizeof(int) - 1> tail_{};
};

// A kind's words where they are sized at run time: its record's type is
// sized_record, and it is given its bytes before setup.
constexpr std::size_t sized_words = 0;

// The record of words ints, or one sized at run time.
template <std::size_t words> using record_at = std::conditional_t<words == sized_words, sized_record, record<words>>;

// What a copy-on-write kind counts of its copies: once a run is over, every
// copy but the one still published is freed, and after take_down that one
// too. Atomic, since a copy may be freed on any thread that let go of it.
// The writer alone publishes, and keeps the peak of the copies waiting.
class copy_counts {
public:
    void reset()
    {
        published_.store(0, std::memory_order_relaxed);
        freed_.store(0, std::memory_order_relaxed);
        peak_waiting_.store(0, std::memory_order_relaxed);
    }
    // The copies waiting, as this publication leaves them, raise the peak.
    void one_published()
    {
        published_.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t now = waiting();
        std::uint64_t peak = peak_waiting_.load(std::memory_order_relaxed);
        while (now > peak && !peak_waiting_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    void one_freed() { freed_.fetch_add(1, std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t published() const { return published_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t freed() const { return freed_.load(std::memory_order_relaxed); }
    // The copies replaced but not yet freed: all but the published one, and
    // none once that one is freed too. Freed loaded first, so that it is
    // never more than the published count loaded after it.
    [[nodiscard]] std::uint64_t waiting() const
    {
        const std::uint64_t gone = freed();
        const std::uint64_t made = published();
        return made > gone ? made - gone - 1 : 0;
    }
    [[nodiscard]] std::uint64_t peak_waiting() const { return peak_waiting_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> freed_{0};
    std::atomic<std::uint64_t> peak_waiting_{0};
};
