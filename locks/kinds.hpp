#pragma once

// Every kind of guard for apple's pair, each a type of its own: the locks,
// a header a family, each made a kind by guardedpair; the sequence lock,
// the one word and the control of atomickinds.hpp. The lists at the end say
// which this build has.

#include "locks/atomickinds.hpp"
#include "locks/ckguards.hpp"
#include "locks/kind.hpp"
#include "locks/pthreadguards.hpp"
#include "locks/seqpair.hpp"
#include "locks/stdguards.hpp"
#include "locks/stdpolicy.hpp"
#include "locks/tbbguard.hpp"
#include "src/lib/swap.hpp"
#include "src/lib/wrappedsum.hpp"

#include <concepts>
#include <cstdint>
#include <span>
#include <tuple>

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

// A kind made of a lock: the pair as plain ints, read under the lock's read
// side and written under its write side.
template <class Guard> class alignas(kindspacing) guardedpair {
public:
    static constexpr kindtraits traits = Guard::traits;
    // A deadline taken is a deadline kept: a guard has lockby exactly when
    // its trait says its ask is bounded.
    static_assert(deadlineguard<Guard> == boundedask(traits.bound),
                  "a guard has lockby exactly when its ask is timed or polled");
    using reader = typename Guard::reader;

    bool setup()
    {
        x_ = startx;
        y_ = starty;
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
    // The read side covers both loads and the work, and nothing else.
    template <class Work> int read(reader &handle, Work work, std::uint64_t * /*retries*/)
    {
        guard_.readlock(handle);
        const int sum = wrappedsum(x_, y_);
        work();
        guard_.readunlock(handle);
        return sum;
    }
    // The write side covers the exchange and nothing else: between swap's two
    // stores the pair is half exchanged.
    void exchange()
    {
        guard_.lock();
        swap(&x_, &y_);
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
        swap(&x_, &y_);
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
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): x then y, the pair's own order, as every kind's peek
    void peek(int *x, int *y) const
    {
        *x = x_;
        *y = y_;
    }

private:
    Guard guard_;
    int x_ = startx; // guarded by guard_: read under its read side, written under its write side
    int y_ = starty;
};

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

// The kinds and, last, the control: what crossover measures.
template <class... Kinds> std::tuple<Kinds..., noguardpair> withcontrol(std::tuple<Kinds...> *);
using measuredkinds = decltype(withcontrol(static_cast<wholekinds *>(nullptr)));

// Calls visit(kind) on each kind of a tuple of kinds, in order.
template <class Kinds, class Visit> void eachkind(Kinds &kinds, Visit visit)
{
    std::apply([&visit](auto &...kind) { (visit(kind), ...); }, kinds);
}

// A kind this build left out, and why: the Debian package it needs, or the
// build it cannot be part of.
struct absentkind {
    const char *name;
    const char *why;
};

// The kinds this build left out; none where every library was found.
std::span<const absentkind> absentkinds();
