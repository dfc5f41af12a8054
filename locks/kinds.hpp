#pragma once

// Every kind of guard for apple's pair, each a type of its own: the locks,
// a header a family, each made a kind by guarded_pair; the sequence lock,
// the one word and the control of atomic_kinds.hpp. The lists at the end say
// which this build has.

#include "locks/atomic_kinds.hpp"
#include "locks/biased_guard.hpp"
#include "locks/ck_guards.hpp"
#include "locks/kind.hpp"
#include "locks/pthread_guards.hpp"
#include "locks/rcu_kind.hpp"
#include "locks/record.hpp"
#include "locks/seq_pair.hpp"
#include "locks/shared_copy_kind.hpp"
#include "locks/std_guards.hpp"
#include "locks/std_policy.hpp"
#include "locks/tbb_guard.hpp"
#include "src/lib/swap.hpp"
#include "src/lib/wrappedsum.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>

// A guard gives, besides its traits and its reader handle type:
//   init(), destroy()       false, reported, if the lock could not be made
//                           or undone;
//   lock(), unlock()        the write side, with the standard verbs' own
//                           signatures;
//   read_lock(r), read_unlock(r)  the read side, taken with the reader's
//                           handle r: not lock_shared, whose standard form
//                           takes no argument;
//   lock_by(deadline)        the write side if it comes by deadline (ns on
//                           CLOCK_MONOTONIC, as every deadline here and
//                           pthread's clock calls take it); false if not.
//                           Not try_lock_until, whose standard form takes a
//                           time_point. Only a guard that keeps the
//                           deadline has it; a queued one waits its turn.
// and, where it has them, try_lock() (for idle()), idle(), enrol(&r) and
// leave(&r).
template <class guard_type>
concept deadline_guard = requires(guard_type guard, std::int64_t deadline)
{
    {
        guard.lock_by(deadline)
        } -> std::same_as<bool>;
};

// What a lock guards: the pair as plain ints, or a record past it. Each
// read() loads every word, as its read side lets it with plain loads, and
// write() rewrites every word, under the write side.
class plain_pair {
public:
    static constexpr bool reads_mark = false;
    static constexpr long bytes = 2 * sizeof(int);
    void set()
    {
        x_ = start_x;
        y_ = start_y;
    }
    [[nodiscard]] int read() const { return wrappedsum(x_, y_); }
    // Between swap's two stores the pair is half exchanged.
    void write() { swap(&x_, &y_); }
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        *x = x_;
        *y = y_;
    }

private:
    int x_ = start_x;
    int y_ = start_y;
};

// A record of words ints, or of the bytes given at run time (sized_words).
template <std::size_t words> class plain_record {
public:
    static constexpr bool reads_mark = true;
    // Before set, for a record sized at run time.
    void set_bytes(long bytes) requires(words == sized_words) { shape_ = shape_of(static_cast<std::size_t>(bytes)); }
    void set()
    {
        if constexpr (words == sized_words) {
            record_ = sized_record(shape_, 0);
        } else {
            record_.rewrite(0);
        }
    }
    [[nodiscard]] int read() const { return record_.mark(); }
    [[nodiscard]] std::size_t bytes() const { return record_.bytes(); }
    // Word by word: until the last store the record carries two marks.
    void write() { record_.rewrite(next_mark(record_.first())); }
    // The first and last words, as the pair's x and y.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    void peek(int *first, int *last) const
    {
        *first = record_.first();
        *last = record_.last();
    }

private:
    record_shape shape_;
    record_at<words> record_{0};
};

// The traits of a guard, for what it guards.
template <class guard_type, class data_type> constexpr kind_traits guarding_traits()
{
    kind_traits traits = guard_type::traits;
    traits.reads_mark = data_type::reads_mark;
    return traits;
}

// A kind made of a lock: the data read under the lock's read side and
// written under its write side.
template <class guard_type, class data_type> class alignas(kind_spacing) guarded {
public:
    static constexpr kind_traits traits = guarding_traits<guard_type, data_type>();
    // A deadline taken is a deadline kept: a guard has lock_by exactly when
    // its trait says its ask is bounded.
    static_assert(deadline_guard<guard_type> == bounded_ask(traits.bound),
                  "a guard has lockby exactly when its ask is timed or polled");
    using reader_handle = typename guard_type::reader_handle;

    // Before setup, for a record sized at run time.
    void set_bytes(long bytes) requires requires(data_type data) { data.set_bytes(bytes); }
    {
        data_.set_bytes(bytes);
    }
    // The bytes a read covers, for a record past the pair.
    [[nodiscard]] std::size_t bytes() const requires requires(const data_type data) { data.bytes(); }
    {
        return data_.bytes();
    }
    bool setup()
    {
        data_.set();
        return guard_.init();
    }
    bool take_down() { return guard_.destroy(); }
    bool enrol(reader_handle *handle)
    {
        if constexpr (requires { guard_.enrol(handle); }) {
            guard_.enrol(handle);
        }
        return true;
    }
    void leave(reader_handle *handle)
    {
        if constexpr (requires { guard_.leave(handle); }) {
            guard_.leave(handle);
        }
    }
    // The read side covers the loads and the work, and nothing else.
    template <class work_type> int read(reader_handle &handle, work_type work, std::uint64_t * /*retries*/)
    {
        guard_.read_lock(handle);
        const int value = data_.read();
        work();
        guard_.read_unlock(handle);
        return value;
    }
    // The write side covers the write and nothing else.
    void exchange()
    {
        guard_.lock();
        data_.write();
        guard_.unlock();
    }
    // A guard without lock_by has no bound to keep: the ask waits its turn.
    bool ask_exchange(std::int64_t deadline)
    {
        if constexpr (deadline_guard<guard_type>) {
            if (!guard_.lock_by(deadline)) {
                return false;
            }
        } else {
            guard_.lock();
        }
        data_.write();
        guard_.unlock();
        return true;
    }
    bool idle()
    {
        if constexpr (requires { guard_.idle(); }) {
            return guard_.idle();
        } else {
            if (!guard_.try_lock()) {
                return false;
            }
            guard_.unlock();
            return true;
        }
    }
    void peek(int *x, int *y) const { data_.peek(x, y); }

private:
    guard_type guard_;
    data_type data_; // guarded by guard_: read under its read side, written under its write side
};

template <class guard_type> using guarded_pair = guarded<guard_type, plain_pair>;

using mutex_kind = guarded_pair<mutex_guard>;
using reader_first_kind = guarded_pair<rwlock_guard<false>>;
using shared_mutex_kind = guarded_pair<shared_mutex_guard>;
using shared_timed_kind = guarded_pair<shared_timed_guard>;
using writer_first_kind = guarded_pair<rwlock_guard<true>>;
using biased_kind = guarded_pair<biased_guard>;
#if APPLE_HAVE_TBB
using fair_kind = guarded_pair<fair_guard>;
#endif
#if APPLE_HAVE_CK
using phase_fair_kind = guarded_pair<phase_fair_guard>;
using big_reader_kind = guarded_pair<big_reader_guard>;
#endif
using seqlock_kind = atomic_pair<seqlock_pair<std_policy>, true>;
using one_word_kind = atomic_pair<one_word_pair<std_policy>, false>;

static_assert(pair_kind<mutex_kind> && pair_kind<reader_first_kind> && pair_kind<shared_mutex_kind> &&
              pair_kind<shared_timed_kind> && pair_kind<writer_first_kind> && pair_kind<biased_kind> &&
              pair_kind<seqlock_kind> && pair_kind<one_word_kind> && pair_kind<no_guard_pair>);
static_assert(sizeof(mutex_kind) % kind_spacing == 0 && alignof(one_word_kind) == kind_spacing);
#if APPLE_HAVE_TBB
static_assert(pair_kind<fair_kind>);
#endif
#if APPLE_HAVE_CK
static_assert(pair_kind<phase_fair_kind> && pair_kind<big_reader_kind>);
#endif

// Every kind whose reads are whole that this build has, in the order the
// tables list them: the kinds that writerwait and the tests of whole reads
// take.
using whole_kinds =
    std::tuple<mutex_kind, reader_first_kind, shared_mutex_kind, shared_timed_kind, writer_first_kind, biased_kind,
#if APPLE_HAVE_TBB
               fair_kind,
#endif
#if APPLE_HAVE_CK
               phase_fair_kind, big_reader_kind,
#endif
               seqlock_kind, one_word_kind>;

// What the locks and the sequence lock guard at a record of words ints:
// the pair's own kinds at two words, the same guards over a record past it,
// sized_words for one sized at run time.
template <std::size_t words> using guarded_data = std::conditional_t<words == 2, plain_pair, plain_record<words>>;
template <class guard_type, std::size_t words> using locked_at = guarded<guard_type, guarded_data<words>>;
// The sequence lock's record and the control's, sized at run time, hold up
// to the largest.
template <std::size_t words> using seqlock_at = std::conditional_t<
    words == 2, seqlock_kind,
    atomic_pair<seqlock_record<std_policy, words == sized_words ? most_record_bytes / sizeof(int) : words>, true>>;
template <std::size_t words> using control_at =
    std::conditional_t<words == 2, no_guard_pair,
                       no_guard_record<words == sized_words ? most_record_bytes / sizeof(int) : words>>;

// Every kind crossover measures at a record of words ints, in the tables'
// order, and last the control. The one word is in its place at every size,
// so that an index names the same kind at each, and runs only where the
// record fits it (its most_bytes).
template <std::size_t words> using kinds_at =
    std::tuple<locked_at<mutex_guard, words>, locked_at<rwlock_guard<false>, words>,
               locked_at<shared_mutex_guard, words>, locked_at<shared_timed_guard, words>,
               locked_at<rwlock_guard<true>, words>, locked_at<biased_guard, words>,
#if APPLE_HAVE_TBB
               locked_at<fair_guard, words>,
#endif
#if APPLE_HAVE_CK
               locked_at<phase_fair_guard, words>, locked_at<big_reader_guard, words>,
#endif
               seqlock_at<words>, one_word_kind,
#if APPLE_HAVE_URCU
               rcu_kind<words>,
#endif
#if APPLE_HAVE_SHARED_COPY
               shared_copy_kind<words>,
#endif
               control_at<words>>;

// Calls visit(kind) on each kind of a tuple of kinds, in order.
template <class kinds_type, class visit_type> void each_kind(kinds_type &kinds, visit_type visit)
{
    std::apply([&visit](auto &...kind) { (visit(kind), ...); }, kinds);
}

// The kinds at the pair: the whole kinds, then the copy-on-write kinds and
// the control.
using measured_kinds = kinds_at<2>;
static_assert(
    std::is_same_v<std::tuple_element_t<0, measured_kinds>, mutex_kind> &&
    std::is_same_v<std::tuple_element_t<std::tuple_size_v<measured_kinds> - 1, measured_kinds>, no_guard_pair>);
static_assert(pair_kind<locked_at<mutex_guard, 16>> && pair_kind<seqlock_at<16>> && pair_kind<control_at<16>>);

// The same kinds over a record sized at run time, each given its bytes
// (past the pair's 8) before setup.
using sized_kinds = kinds_at<sized_words>;
static_assert(std::tuple_size_v<sized_kinds> == std::tuple_size_v<measured_kinds>);

// Gives kind its record's bytes, where it is sized at run time.
template <class kind_type> void set_bytes_of(kind_type *kind, long bytes)
{
    if constexpr (requires { kind->set_bytes(bytes); }) {
        kind->set_bytes(bytes);
    }
}

// The kinds over a record of bytes, past the pair's 8, on the heap, not yet
// set up.
inline std::unique_ptr<sized_kinds> make_sized_kinds(long bytes)
{
    auto kinds = std::make_unique<sized_kinds>();
    each_kind(*kinds, [bytes](auto &kind) { set_bytes_of(&kind, bytes); });
    return kinds;
}

// A kind this build left out, and why: the Debian package it needs, or the
// build it cannot be part of.
struct absent_kind {
    const char *name;
    const char *why;
};

// The kinds this build left out; none where every library was found.
std::span<const absent_kind> absent_kinds();
