#pragma once

// Every kind of guard for apple's pair, each a type of its own: the locks of
// guards.hpp, each made a kind by guardedpair; the sequence lock and the one
// word of seqpair.hpp; and no guard at all, the control that shows what the
// loads alone cost. The lists at the end say which this build has.

#include "locks/guards.hpp"
#include "locks/kind.hpp"
#include "locks/seqpair.hpp"
#include "locks/stdpolicy.hpp"
#include "src/lib/swap.hpp"
#include "src/lib/wrappedsum.hpp"

#include <atomic>
#include <cstdint>
#include <span>
#include <tuple>

// A kind made of a lock: the pair as plain ints, read under the lock's read
// side and written under its write side.
template <class Guard> class alignas(kindspacing) guardedpair {
public:
    static constexpr kindtraits traits = Guard::traits;
    using reader = typename Guard::reader;

    bool setup()
    {
        x_ = 12;
        y_ = 90;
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
        guard_.lock_shared(handle);
        const int sum = wrappedsum(x_, y_);
        work();
        guard_.unlock_shared(handle);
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
    bool askexchange(std::int64_t deadline)
    {
        if (!guard_.try_lock_until(deadline)) {
            return false;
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
    void peek(int *x, int *y) const
    {
        *x = x_;
        *y = y_;
    }

private:
    Guard guard_;
    int x_ = 12; // guarded by guard_: read under its read side, written under its write side
    int y_ = 90;
};

// The kinds built on a pair of atomics or one atomic word, which need no
// lock: a reader of the sequence lock retries a read that overlapped an
// exchange; the one word's reader reads the pair in one load.
template <class Pair, bool sequence> class alignas(kindspacing) atomicpair {
public:
    static constexpr kindtraits traits{
        .name = sequence ? "seqlock" : "one word", .bound = askbound::neverwaits, .readwritesshared = false};
    using reader = nohandle;

    bool setup()
    {
        pair_.set(12, 90);
        return true;
    }
    static bool takedown() { return true; }
    static bool enrol(reader * /*handle*/) { return true; }
    static void leave(reader * /*handle*/) {}
    template <class Work> int read(reader & /*handle*/, Work work, std::uint64_t *retries)
    {
        return pair_.read(work, retries);
    }
    void exchange() { pair_.exchange(); }
    bool askexchange(std::int64_t /*deadline*/)
    {
        pair_.exchange();
        return true;
    }
    static bool idle() { return true; }
    void peek(int *x, int *y) const { pair_.peek(x, y); }

private:
    Pair pair_;
};

// No guard: the pair read with relaxed loads and written with relaxed
// stores. Its reads tear; it is here only to show what the loads alone cost.
class alignas(kindspacing) noguardpair {
public:
    static constexpr kindtraits traits{
        .name = "no guard", .bound = askbound::neverwaits, .readwritesshared = false, .whole = false};
    using reader = nohandle;

    bool setup()
    {
        x_.store(12, std::memory_order_relaxed);
        y_.store(90, std::memory_order_relaxed);
        return true;
    }
    static bool takedown() { return true; }
    static bool enrol(reader * /*handle*/) { return true; }
    static void leave(reader * /*handle*/) {}
    template <class Work> int read(reader & /*handle*/, Work work, std::uint64_t * /*retries*/)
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
    bool askexchange(std::int64_t /*deadline*/)
    {
        exchange();
        return true;
    }
    static bool idle() { return true; }
    void peek(int *x, int *y) const
    {
        *x = x_.load(std::memory_order_relaxed);
        *y = y_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<int> x_{12};
    std::atomic<int> y_{90};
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
