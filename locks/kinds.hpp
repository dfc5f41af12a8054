#pragma once

// Every kind of guard for apple's pair, each a type of its own: the locks,
// a header a family, each made a kind by guardedpair; the sequence lock,
// the one word and the control of atomic_kinds.hpp. The lists at the end say
// which this build has.

#include "locks/atomic_kinds.hpp"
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
//   readlock(r), readunlock(r)  the read side, taken with the reader's
//                           handle r: not lock_shared, whose standard form
//                           takes no argument;
//   lockby(deadline)        the write side if it comes by deadline (ns on
//                           CLOCK_MONOTONIC, as every deadline here and
//                           pthread's clock calls take it); false if not.
//                           Not try_lock_until, whose standard form takes a
//                           time_point. Only a guard that keeps the
//                           deadline has it; a queued one waits its turn.
// and, where it has them, try_lock() (for idle()), idle(), enrol(&r) and
// leave(&r).
template <class Guard>
concept deadlineguard = requires(Guard guard, std::int64_t deadline)
{
    {
        guard.lockby(deadline)
        } -> std::same_as<bool>;
};

// What a lock guards: the pair as plain ints, or a record past it. Each
// read() loads every word, as its read side lets it with plain loads, and
// write() rewrites every word, under the write side.
class plainpair {
public:
    static constexpr bool readsmark = false;
    static constexpr long bytes = 2 * sizeof(int);
    void set()
    {
        x_ = startx;
        y_ = starty;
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
    int x_ = startx;
    int y_ = starty;
};

// A record of words ints, or of the bytes given at run time (sized_words).
template <std::size_t words> class plainrecord {
public:
    static constexpr bool readsmark = true;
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
    void write() { record_.rewrite(nextmark(record_.first())); }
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
template <class Guard, class Data> constexpr kindtraits guardingtraits()
{
    kindtraits traits = Guard::traits;
    traits.readsmark = Data::readsmark;
    return traits;
}

// A kind made of a lock: the data read under the lock's read side and
// written under its write side.
template <class Guard, class Data> class alignas(kindspacing) guarded {
public:
    static constexpr kindtraits traits = guardingtraits<Guard, Data>();
    // A deadline taken is a deadline kept: a guard has lockby exactly when
    // its trait says its ask is bounded.
    static_assert(deadlineguard<Guard> == boundedask(traits.bound),
                  "a guard has lockby exactly when its ask is timed or polled");
    using reader = typename Guard::reader;

    // Before setup, for a record sized at run time.
    void set_bytes(long bytes) requires requires(Data data) { data.set_bytes(bytes); }
    {
        data_.set_bytes(bytes);
    }
    // The bytes a read covers, for a record past the pair.
    [[nodiscard]] std::size_t bytes() const requires requires(const Data data) { data.bytes(); }
    {
        return data_.bytes();
    }
    bool setup()
    {
        data_.set();
        return guard_.init();
    }
    bool takedown() { return guard_.destroy(); }
    bool enrol(reader *handle)
    {
        if constexpr (requires { guard_.enrol(handle); }) {
            guard_.enrol(handle);
        }
        return true;
    }
    void leave(reader *handle)
    {
        if constexpr (requires { guard_.leave(handle); }) {
            guard_.leave(handle);
        }
    }
    // The read side covers the loads and the work, and nothing else.
    template <class Work> int read(reader &handle, Work work, std::uint64_t * /*retries*/)
    {
        guard_.readlock(handle);
        const int value = data_.read();
        work();
        guard_.readunlock(handle);
        return value;
    }
    // The write side covers the write and nothing else.
    void exchange()
    {
        guard_.lock();
        data_.write();
        guard_.unlock();
    }
    // A guard without lockby has no bound to keep: the ask waits its turn.
    bool askexchange(std::int64_t deadline)
    {
        if constexpr (deadlineguard<Guard>) {
            if (!guard_.lockby(deadline)) {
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
    Guard guard_;
    Data data_; // guarded by guard_: read under its read side, written under its write side
};

template <class Guard> using guardedpair = guarded<Guard, plainpair>;

using mutexkind = guardedpair<mutexguard>;
using readerfirstkind = guardedpair<rwlockguard<false>>;
using sharedmutexkind = guardedpair<sharedmutexguard>;
using sharedtimedkind = guardedpair<sharedtimedguard>;
using writerfirstkind = guardedpair<rwlockguard<true>>;
#if APPLE_HAVE_TBB
using fairkind = guardedpair<fairguard>;
#endif
#if APPLE_HAVE_CK
using phasefairkind = guardedpair<phasefairguard>;
using bigreaderkind = guardedpair<bigreaderguard>;
#endif
using seqlockkind = atomicpair<seqlockpair<stdpolicy>, true>;
using onewordkind = atomicpair<onewordpair<stdpolicy>, false>;

static_assert(pairkind<mutexkind> && pairkind<readerfirstkind> && pairkind<sharedmutexkind> &&
              pairkind<sharedtimedkind> && pairkind<writerfirstkind> && pairkind<seqlockkind> &&
              pairkind<onewordkind> && pairkind<noguardpair>);
static_assert(sizeof(mutexkind) % kindspacing == 0 && alignof(onewordkind) == kindspacing);
#if APPLE_HAVE_TBB
static_assert(pairkind<fairkind>);
#endif
#if APPLE_HAVE_CK
static_assert(pairkind<phasefairkind> && pairkind<bigreaderkind>);
#endif

// Every kind whose reads are whole that this build has, in the order the
// tables list them: the kinds that writerwait and the tests of whole reads
// take.
using wholekinds = std::tuple<mutexkind, readerfirstkind, sharedmutexkind, sharedtimedkind, writerfirstkind,
#if APPLE_HAVE_TBB
                              fairkind,
#endif
#if APPLE_HAVE_CK
                              phasefairkind, bigreaderkind,
#endif
                              seqlockkind, onewordkind>;

// What the locks and the sequence lock guard at a record of words ints:
// the pair's own kinds at two words, the same guards over a record past it,
// sized_words for one sized at run time.
template <std::size_t words> using guardeddata = std::conditional_t<words == 2, plainpair, plainrecord<words>>;
template <class Guard, std::size_t words> using lockedat = guarded<Guard, guardeddata<words>>;
// The sequence lock's record and the control's, sized at run time, hold up
// to the largest.
template <std::size_t words> using seqlockat = std::conditional_t<
    words == 2, seqlockkind,
    atomicpair<seqlockrecord<stdpolicy, words == sized_words ? most_record_bytes / sizeof(int) : words>, true>>;
template <std::size_t words> using controlat =
    std::conditional_t<words == 2, noguardpair,
                       noguardrecord<words == sized_words ? most_record_bytes / sizeof(int) : words>>;

// Every kind crossover measures at a record of words ints, in the tables'
// order, and last the control. The one word is in its place at every size,
// so that an index names the same kind at each, and runs only where the
// record fits it (its mostbytes).
template <std::size_t words> using kindsat =
    std::tuple<lockedat<mutexguard, words>, lockedat<rwlockguard<false>, words>, lockedat<sharedmutexguard, words>,
               lockedat<sharedtimedguard, words>, lockedat<rwlockguard<true>, words>,
#if APPLE_HAVE_TBB
               lockedat<fairguard, words>,
#endif
#if APPLE_HAVE_CK
               lockedat<phasefairguard, words>, lockedat<bigreaderguard, words>,
#endif
               seqlockat<words>, onewordkind,
#if APPLE_HAVE_URCU
               rcukind<words>,
#endif
#if APPLE_HAVE_SHARED_COPY
               sharedcopykind<words>,
#endif
               controlat<words>>;

// Calls visit(kind) on each kind of a tuple of kinds, in order.
template <class Kinds, class Visit> void eachkind(Kinds &kinds, Visit visit)
{
    std::apply([&visit](auto &...kind) { (visit(kind), ...); }, kinds);
}

// The kinds at the pair: the whole kinds, then the copy-on-write kinds and
// the control.
using measuredkinds = kindsat<2>;
static_assert(std::is_same_v<std::tuple_element_t<0, measuredkinds>, mutexkind> &&
              std::is_same_v<std::tuple_element_t<std::tuple_size_v<measuredkinds> - 1, measuredkinds>, noguardpair>);
static_assert(pairkind<lockedat<mutexguard, 16>> && pairkind<seqlockat<16>> && pairkind<controlat<16>>);

// The same kinds over a record sized at run time, each given its bytes
// (past the pair's 8) before setup.
using sized_kinds = kindsat<sized_words>;
static_assert(std::tuple_size_v<sized_kinds> == std::tuple_size_v<measuredkinds>);

// Gives kind its record's bytes, where it is sized at run time.
template <class Kind> void set_bytes_of(Kind *kind, long bytes)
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
    eachkind(*kinds, [bytes](auto &kind) { set_bytes_of(&kind, bytes); });
    return kinds;
}

// A kind this build left out, and why: the Debian package it needs, or the
// build it cannot be part of.
struct absentkind {
    const char *name;
    const char *why;
};

// The kinds this build left out; none where every library was found.
std::span<const absentkind> absentkinds();
