#pragma once

// A record guarded by std::atomic<std::shared_ptr>: readers take a share of
// the copy published when they began and read it; the writer publishes a
// new copy, and the old one is freed by whichever thread lets go of it last.
// Left out of ThreadSanitizer's build (locks/CMakeLists.txt says why).

#if APPLE_HAVE_SHARED_COPY

#include "locks/copy_ledger.hpp"
#include "locks/kind.hpp"
#include "locks/record.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Counts every copy freed: a copy and its count are one allocation, freed
// once the last share of it is let go.
template <class t_type> class counting_allocator {
public:
    using value_type = t_type;

    explicit counting_allocator(copy_counts *counts) : counts_(counts) {}
    template <class u_type> explicit counting_allocator(const counting_allocator<u_type> &other)
        : counts_(other.counts())
    {
    }

    t_type *allocate(std::size_t count) { return std::allocator<t_type>{}.allocate(count); }
    void deallocate(t_type *copy, std::size_t count)
    {
        std::allocator<t_type>{}.deallocate(copy, count);
        counts_->one_freed();
    }
    [[nodiscard]] copy_counts *counts() const { return counts_; }
    template <class u_type> bool operator==(const counting_allocator<u_type> &other) const
    {
        return counts_ == other.counts();
    }

private:
    copy_counts *counts_;
};

// libstdc++ 12's atomic shared_ptr is not lock-free: a load takes a spin
// bit in the pointer word and adds to the copy's shared count, so every read
// writes what the other readers write, and waits, only spinning, for any
// load or store that holds the bit. The writer's store waits for the bit
// too: each hold is a load's few instructions, never a read's length, but
// the bit goes to whichever thread gets it first, and 13 readers taking it
// in turn kept a writer of 100,000 a second from it for 13 to 16 ms at the
// 99th percentile. Its bound is "never waits" only in that it waits for no
// read: the store has no deadline to keep.
template <std::size_t words> class alignas(kind_spacing) shared_copy_kind : public copy_ledger {
public:
    static constexpr kind_traits traits{.name = "atomic shared_ptr",
                                        .bound = ask_bound::never_waits,
                                        .reads_write_shared = true,
                                        .spins_only = true,
                                        .reads_mark = true,
                                        .copies = true,
                                        // A load takes the pointer's spin bit, counts a
                                        // reference up and lets the bit go, and the
                                        // reference is counted down after: four steps,
                                        // each on a line the next reader waits for.
                                        .steps = {.change = shared_change::none, .atomics = 4, .handoffs = 4}};
    using reader_handle = no_handle;

    // Before setup, for a record sized at run time.
    void set_bytes(long bytes) requires(words == sized_words) { shape_ = shape_of(static_cast<std::size_t>(bytes)); }
    // The bytes a read of the published copy covers, when no thread uses it.
    [[nodiscard]] std::size_t bytes() const { return current_.load(std::memory_order_relaxed)->bytes(); }
    bool setup()
    {
        publish_first([this](int mark) { current_.store(fresh(mark), std::memory_order_relaxed); });
        return true;
    }
    // Lets go of the published copy: freed here, since no read holds it.
    bool take_down()
    {
        current_.store(nullptr, std::memory_order_relaxed);
        return true;
    }
    static bool enrol(reader_handle * /*handle*/) { return true; }
    static void leave(reader_handle * /*handle*/) {}
    // The share taken covers the words and the work: the copy is not freed
    // while the read holds it.
    template <class work_type> int read(reader_handle & /*handle*/, work_type work, std::uint64_t * /*retries*/)
    {
        // Acquire: the words written before the copy was published.
        const std::shared_ptr<const copy_type> copy = current_.load(std::memory_order_acquire);
        const int mark = copy->mark();
        work();
        return mark;
    }
    // Writers one at a time, by the ledger's writers' lock, which readers
    // never take. The store lets go of the old copy's share,
    // freeing it unless a read still holds it.
    void exchange()
    {
        publish_next([this](int mark) {
            // Release: a reader that finds the copy finds its words written.
            current_.store(fresh(mark), std::memory_order_release);
        });
    }
    bool ask_exchange(std::int64_t /*deadline*/)
    {
        exchange();
        return true;
    }
    // Nothing waits to be settled: the last share let go frees its copy.
    static void settle() {}
    // The spin bit is the only hold, and only inside a load or a store.
    static bool idle() { return true; }
    // The published copy's first and last words, when no thread uses it.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    void peek(int *first, int *last) const { peek_of(*current_.load(std::memory_order_relaxed), first, last); }

private:
    using copy_type = record_at<words>;
    std::shared_ptr<const copy_type> fresh(int mark)
    {
        const counting_allocator<copy_type> counting(&counts());
        if constexpr (words == sized_words) {
            return std::allocate_shared<copy_type>(counting, shape_, mark);
        } else {
            return std::allocate_shared<copy_type>(counting, mark);
        }
    }

    // The published copy; its spin bit guards the pointer and the count.
    // After the counts, the ledger's, so that they outlive a copy freed as
    // the kind goes.
    std::atomic<std::shared_ptr<const copy_type>> current_;
    record_shape shape_; // of each copy sized at run time
};

static_assert(pair_kind<shared_copy_kind<2>>);

#endif
