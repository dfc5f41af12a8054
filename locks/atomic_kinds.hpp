#pragma once

// The kinds that need no lock: the sequence lock and the one word of
// seq_pair.hpp made kinds on std::atomic, and no guard at all, the control
// that shows what the loads alone cost. The wrapper lives here, not in
// seq_pair.hpp, so that the model checker of seq_pair.hpp sees the templates
// alone, with no traits and no std::atomic beside its own.

#include "locks/kind.hpp"
#include "locks/marks.hpp"
#include "locks/seq_pair.hpp"
#include "locks/std_policy.hpp"
#include "src/lib/wrappedsum.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The kinds built on atomics, which need no lock: a reader of the sequence
// lock retries a read that overlapped an exchange; the one word's reader
// reads the pair in one load. Pair is the pair of seq_pair.hpp, or the
// sequence lock's record, whose reads give a mark rather than a sum.
template <class pair_type, bool sequence> class alignas(kind_spacing) atomic_pair {
    static constexpr bool is_record = requires(pair_type pair) { pair.write(); };

public:
    static constexpr kind_traits traits{
        .name = sequence ? "seqlock" : "one word",
        .bound = ask_bound::never_waits,
        .reads_write_shared = false,
        .reads_mark = is_record,
        .most_bytes = sequence ? 0 : 8,
        .retries = sequence,
        // The sequence, loaded before the record and after.
        .steps = {.change = shared_change::none, .atomics = 0, .word_loads = sequence ? 2 : 0}};
    using reader_handle = no_handle;

    // Before setup, for a record of fewer words than it holds.
    void set_bytes(long bytes) requires is_record { pair_.set_bytes(bytes); }
    [[nodiscard]] std::size_t bytes() const requires is_record { return pair_.bytes(); }
    bool setup()
    {
        if constexpr (is_record) {
            pair_.set(0);
        } else {
            pair_.set(start_x, start_y);
        }
        return true;
    }
    static bool take_down() { return true; }
    static bool enrol(reader_handle * /*handle*/) { return true; }
    static void leave(reader_handle * /*handle*/) {}
    template <class work_type> int read(reader_handle & /*handle*/, work_type work, std::uint64_t *retries)
    {
        return pair_.read(work, retries);
    }
    void exchange()
    {
        if constexpr (is_record) {
            pair_.write();
        } else {
            pair_.exchange();
        }
    }
    // The one writer never waits: no deadline to keep.
    bool ask_exchange(std::int64_t /*deadline*/)
    {
        exchange();
        return true;
    }
    static bool idle() { return true; }
    // A record's mark, twice, stands for its first and last words.
    void peek(int *x, int *y) const
    {
        if constexpr (is_record) {
            *x = pair_.peek();
            *y = *x;
        } else {
            pair_.peek(x, y);
        }
    }

private:
    pair_type pair_;
};

// No guard: the pair read with relaxed loads and written with relaxed
// stores. Its reads tear; it is here only to show what the loads alone cost.
class alignas(kind_spacing) no_guard_pair {
public:
    static constexpr kind_traits traits{.name = "no guard",
                                        .bound = ask_bound::never_waits,
                                        .reads_write_shared = false,
                                        .whole = false,
                                        .steps = {.change = shared_change::none, .atomics = 0}};
    using reader_handle = no_handle;

    bool setup()
    {
        x_.store(start_x, std::memory_order_relaxed);
        y_.store(start_y, std::memory_order_relaxed);
        return true;
    }
    static bool take_down() { return true; }
    static bool enrol(reader_handle * /*handle*/) { return true; }
    static void leave(reader_handle * /*handle*/) {}
    template <class work_type> int read(reader_handle & /*handle*/, work_type work, std::uint64_t * /*retries*/)
    {
        const int sum = wrappedsum(x_.load(std::memory_order_relaxed), y_.load(std::memory_order_relaxed));
        work();
        return sum;
    }
    void exchange()
    {
        const int x = x_.load(std::memory_order_relaxed);
        x_.store(y_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        y_.store(x, std::memory_order_relaxed);
    }
    bool ask_exchange(std::int64_t /*deadline*/)
    {
        exchange();
        return true;
    }
    static bool idle() { return true; }
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        *x = x_.load(std::memory_order_relaxed);
        *y = y_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<int> x_{start_x};
    std::atomic<int> y_{start_y};
};

// No guard over a record past the pair: every word loaded and stored
// relaxed, so that its reads tear where a write overlaps them, and counted
// torn by their marks. Of up to words ints, as the sequence lock's record,
// and fewer where given its bytes before setup.
template <std::size_t words> class alignas(kind_spacing) no_guard_record {
public:
    static constexpr kind_traits traits{.name = "no guard",
                                        .bound = ask_bound::never_waits,
                                        .reads_write_shared = false,
                                        .whole = false,
                                        .reads_mark = true,
                                        .steps = {.change = shared_change::none, .atomics = 0}};
    using reader_handle = no_handle;

    void set_bytes(long bytes) { shape_ = shape_of(static_cast<std::size_t>(bytes)); }
    // The bytes a read covers.
    [[nodiscard]] std::size_t bytes() const { return shape_bytes(shape_); }
    bool setup()
    {
        store_all(0);
        return true;
    }
    static bool take_down() { return true; }
    static bool enrol(reader_handle * /*handle*/) { return true; }
    static void leave(reader_handle * /*handle*/) {}
    template <class work_type> int read(reader_handle & /*handle*/, work_type work, std::uint64_t * /*retries*/)
    {
        const int mark = mark_of_record(
            shape_, [this](std::size_t i) { return words_[i].load(std::memory_order_relaxed); },
            [this](std::size_t i) { return tail_[i].load(std::memory_order_relaxed); });
        work();
        return mark;
    }
    void exchange() { store_all(next_mark(words_[0].load(std::memory_order_relaxed))); }
    bool ask_exchange(std::int64_t /*deadline*/)
    {
        exchange();
        return true;
    }
    static bool idle() { return true; }
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    void peek(int *first, int *last) const
    {
        *first = words_[0].load(std::memory_order_relaxed);
        *last = words_[shape_.words - 1].load(std::memory_order_relaxed);
    }

private:
    void store_all(int mark)
    {
        for (std::size_t i = 0; i < shape_.words; ++i) {
            words_[i].store(mark, std::memory_order_relaxed);
        }
        for (std::size_t i = 0; i < shape_.tail; ++i) {
            tail_[i].store(tail_mark(mark), std::memory_order_relaxed);
        }
    }

    // All it holds, until set_bytes gives fewer.
    record_shape shape_{.words = words, .tail = 0};
    std::array<std::atomic<int>, words> words_{};
    std::array<std::atomic<unsigned char>, sizeof(int) - 1> tail_{};
};
