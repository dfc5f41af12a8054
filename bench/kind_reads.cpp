// Each lock kind's read, through the kind's own read() as crossover calls it
// (one reader, no writer, the sum alone), beside the same read written
// inline by hand, counted in instructions: run under callgrind with
// --toggle-collect naming kind_loop<I> or inline_loop<I>, and the count divided
// by the reads this program prints is what one read executes. Where the
// kind's read is inlined, the two differ by the checks of the lock calls'
// results alone.
//
// kind_reads            prints the reads each loop makes, then one line per
//                      kind: its index, 1 if it has a read written inline
//                      here, its name
// kind_reads INDEX      runs that kind's two loops

#include "locks/kinds.hpp"
#include "src/lib/wrappedsum.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <shared_mutex>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr std::uint64_t reads = 100000;

// The read of each kind written inline: the same calls and loads on a pair
// of its own, with nothing else. The lock calls' results go unchecked, as in
// floor.hpp: what the kinds' checks cost is part of what the comparison
// shows. A kind with no read here is listed without one.
template <class kind_type> class handwritten {
public:
    static constexpr bool exists = false;
};

// No guard: two relaxed loads and the sum.
template <> class handwritten<no_guard_pair> {
public:
    static constexpr bool exists = true;
    int read() { return wrappedsum(x_.load(std::memory_order_relaxed), y_.load(std::memory_order_relaxed)); }

private:
    std::atomic<int> x_{12};
    std::atomic<int> y_{90};
};

// One word: one acquire load, the two halves summed.
template <> class handwritten<one_word_kind> {
public:
    static constexpr bool exists = true;
    int read()
    {
        const std::uint64_t now = word_.load(std::memory_order_acquire);
        return wrappedsum(static_cast<int>(static_cast<std::uint32_t>(now)),
                          static_cast<int>(static_cast<std::uint32_t>(now >> 32U)));
    }

private:
    std::atomic<std::uint64_t> word_{12U | std::uint64_t{90} << 32U};
};

// The sequence lock: the sequence, two acquire loads, the sequence again.
template <> class handwritten<seqlock_kind> {
public:
    static constexpr bool exists = true;
    int read()
    {
        for (;;) {
            const unsigned before = sequence_.load(std::memory_order_acquire);
            if ((before & 1U) != 0) {
                sched_yield();
                continue;
            }
            const int sum = wrappedsum(x_.load(std::memory_order_acquire), y_.load(std::memory_order_acquire));
            if (sequence_.load(std::memory_order_relaxed) == before) {
                return sum;
            }
        }
    }

private:
    std::atomic<unsigned> sequence_{0U};
    std::atomic<int> x_{12};
    std::atomic<int> y_{90};
};

template <> class handwritten<mutex_kind> {
public:
    static constexpr bool exists = true;
    int read()
    {
        pthread_mutex_lock(&mutex_);
        const int sum = wrappedsum(x_, y_);
        pthread_mutex_unlock(&mutex_);
        return sum;
    }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    int x_ = 12;
    int y_ = 90;
};

// The pthread reader-writer kinds, each lock made as the kind makes it: a
// writer-first lock's readers take another path through the read lock.
template <bool writer_first> class rwlock_read {
public:
    static constexpr bool exists = true;
    int read()
    {
        pthread_rwlock_rdlock(&rwlock_);
        const int sum = wrappedsum(x_, y_);
        pthread_rwlock_unlock(&rwlock_);
        return sum;
    }

private:
    pthread_rwlock_t rwlock_ = writer_first ? pthread_rwlock_t PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP
                                            : pthread_rwlock_t PTHREAD_RWLOCK_INITIALIZER;
    int x_ = 12;
    int y_ = 90;
};
template <> class handwritten<reader_first_kind> : public rwlock_read<false> {
};
template <> class handwritten<writer_first_kind> : public rwlock_read<true> {
};

template <class shared_type> class shared_read {
public:
    static constexpr bool exists = true;
    int read()
    {
        shared_.lock_shared();
        const int sum = wrappedsum(x_, y_);
        shared_.unlock_shared();
        return sum;
    }

private:
    shared_type shared_;
    int x_ = 12;
    int y_ = 90;
};
template <> class handwritten<shared_mutex_kind> : public shared_read<std::shared_mutex> {
};
template <> class handwritten<shared_timed_kind> : public shared_read<std::shared_timed_mutex> {
};

#if APPLE_HAVE_TBB
// The fair kind: the reader's queue node taken and given back.
template <> class handwritten<fair_kind> {
public:
    static constexpr bool exists = true;
    int read()
    {
        node_.acquire(fair_, false);
        const int sum = wrappedsum(x_, y_);
        node_.release();
        return sum;
    }

private:
    tbb::queuing_rw_mutex fair_;
    tbb::queuing_rw_mutex::scoped_lock node_;
    int x_ = 12;
    int y_ = 90;
};
#endif

#if APPLE_HAVE_CK
template <> class handwritten<phase_fair_kind> {
public:
    static constexpr bool exists = true;
    int read()
    {
        ck_pflock_read_lock(&lock_);
        const int sum = wrappedsum(x_, y_);
        ck_pflock_read_unlock(&lock_);
        return sum;
    }

private:
    ck_pflock_t lock_ = CK_PFLOCK_INITIALIZER;
    int x_ = 12;
    int y_ = 90;
};

// The big-reader kind: the reader's own slot, registered before the reads.
template <> class handwritten<big_reader_kind> {
public:
    static constexpr bool exists = true;
    void enrol() { ck_brlock_read_register(&lock_, &slot_); }
    void leave() { ck_brlock_read_unregister(&lock_, &slot_); }
    int read()
    {
        while (!ck_brlock_read_trylock(&lock_, &slot_, big_reader_guard::try_steps)) {
            sched_yield();
        }
        const int sum = wrappedsum(x_, y_);
        ck_brlock_read_unlock(&slot_);
        return sum;
    }

private:
    ck_brlock_t lock_ = CK_BRLOCK_INITIALIZER;
    ck_brlock_reader_t slot_{};
    int x_ = 12;
    int y_ = 90;
};
#endif

template <std::size_t index> using kind_at = std::tuple_element_t<index, measured_kinds>;
constexpr std::size_t kind_count = std::tuple_size_v<measured_kinds>;

// Each kind with its reader's handle, and its read written inline, at an
// address of its own: two loops that compiled to the same code, as the two
// pthread reader-writer kinds' would through a reference, would be folded
// into one function, and callgrind would count both under one name.
template <std::size_t index> struct place {
    kind_at<index> kind;
    typename kind_at<index>::reader_handle handle;
};
template <std::size_t index> place<index> &place_of()
{
    static place<index> at;
    return at;
}
template <std::size_t index> handwritten<kind_at<index>> &handwritten_of()
{
    static handwritten<kind_at<index>> pair;
    return pair;
}

// The reads as crossover's window makes them: the kind's read() with an
// empty work, each sum added to what is kept.
template <std::size_t index> [[gnu::noinline]] unsigned kind_loop()
{
    place<index> &at = place_of<index>();
    std::uint64_t retries = 0;
    unsigned seen = 0;
    for (std::uint64_t i = 0; i < reads; ++i) {
        seen += static_cast<unsigned>(at.kind.read(
            at.handle, [] {}, &retries));
    }
    return seen;
}

template <std::size_t index> [[gnu::noinline]] unsigned inline_loop()
{
    handwritten<kind_at<index>> &pair = handwritten_of<index>();
    unsigned seen = 0;
    for (std::uint64_t i = 0; i < reads; ++i) {
        seen += static_cast<unsigned>(pair.read());
    }
    return seen;
}

// The sums go nowhere, but the reads must be made.
std::atomic<unsigned> sink{0};

template <std::size_t index> bool run()
{
    place<index> &at = place_of<index>();
    if (!at.kind.setup()) {
        return false;
    }
    if (!at.kind.enrol(&at.handle)) {
        static_cast<void>(at.kind.take_down());
        return false;
    }
    // One read of each first, outside the counted loops: the dynamic
    // loader binds each library call on its first call, at a cost of
    // thousands of instructions that would be counted to whichever loop ran first.
    std::uint64_t retries = 0;
    sink.fetch_add(static_cast<unsigned>(at.kind.read(
                       at.handle, [] {}, &retries)),
                   std::memory_order_relaxed);
    sink.fetch_add(kind_loop<index>(), std::memory_order_relaxed);
    if constexpr (handwritten<kind_at<index>>::exists) {
        handwritten<kind_at<index>> &pair = handwritten_of<index>();
        if constexpr (requires { pair.enrol(); }) {
            pair.enrol();
        }
        sink.fetch_add(static_cast<unsigned>(pair.read()), std::memory_order_relaxed);
        sink.fetch_add(inline_loop<index>(), std::memory_order_relaxed);
        if constexpr (requires { pair.leave(); }) {
            pair.leave();
        }
    }
    at.kind.leave(&at.handle);
    return at.kind.take_down();
}

template <std::size_t... index> bool run_at(std::size_t which, std::index_sequence<index...> /*all*/)
{
    bool ran = false;
    static_cast<void>(((which == index && (ran = run<index>(), true)) || ...));
    return ran;
}

template <std::size_t... index> void list(std::index_sequence<index...> /*all*/)
{
    (std::printf("%zu\t%d\t%s\n", index, handwritten<kind_at<index>>::exists ? 1 : 0, kind_at<index>::traits.name),
     ...);
}

// The index of a kind, or kind_count for anything else.
std::size_t kind_index(std::string_view arg)
{
    if (arg.empty() || arg.size() > 3) {
        return kind_count;
    }
    std::size_t which = 0;
    for (const char digit : arg) {
        if (digit < '0' || digit > '9') {
            return kind_count;
        }
        which = which * 10 + static_cast<std::size_t>(digit - '0');
    }
    return which < kind_count ? which : kind_count;
}

} // namespace

int main(int argc, char **argv)
{
    constexpr auto all = std::make_index_sequence<kind_count>();
    if (argc == 1) {
        std::printf("%llu\n", static_cast<unsigned long long>(reads));
        list(all);
        return 0;
    }
    const std::size_t which = argc == 2 ? kind_index(argv[1]) : kind_count;
    if (which == kind_count) {
        static_cast<void>(std::fprintf(stderr, "kindreads: give no argument, or one of the indexes it lists\n"));
        return 2;
    }
    return run_at(which, all) ? 0 : 1;
}
