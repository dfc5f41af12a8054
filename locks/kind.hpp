#pragma once

// What every kind of guard for the pair is: one small type that owns its
// guard and its pair, says what it is in its traits, and offers the same few
// verbs. The programs that measure the kinds are templates on the kind, so
// that a measured read is the kind's own code, inlined, with no switch and
// no indirect call inside it.

#include "common/read_steps.hpp"
#include "locks/marks.hpp"
#include "src/lib/report.hpp"

#include <cerrno>
#include <concepts>
#include <cstdint>

// How a kind's write ask is bounded.
enum class ask_bound {
    timed,       // a timed lock on the monotonic clock
    polled,      // tries again and again, sleeping between tries, until the bound
    queued,      // waits in a queue for the holds asked before it: no bound
    never_waits, // the writer never waits
};

// The words the tables use for a bound.
constexpr const char *bound_name(ask_bound bound)
{
    switch (bound) {
    case ask_bound::timed:
        return "timed";
    case ask_bound::polled:
        return "polled";
    case ask_bound::queued:
        return "queued, no bound";
    case ask_bound::never_waits:
        return "never waits";
    }
    return "?";
}

// An ask with a bound gives up at its deadline; the others wait or never do.
constexpr bool bounded_ask(ask_bound bound)
{
    return bound == ask_bound::timed || bound == ask_bound::polled;
}

// What a kind is, in constants: one aggregate, read where a program or a
// table needs to know. The defaults are a plain lock's.
struct kind_traits {
    const char *name = "";
    ask_bound bound = ask_bound::timed;
    // A read writes memory that the other readers read (a counter, a queue).
    bool reads_write_shared = true;
    // Every read sees the pair whole: false only for the control that has no guard.
    bool whole = true;
    // A reader may sleep in the kernel waiting for another: the time it does
    // not run is the lock's cost, not interference.
    bool readers_sleep = false;
    // A reader may sleep in the kernel while a writer holds the lock or
    // waits for it: beside a writer, as readers_sleep.
    bool sleeps_beside_writer = false;
    // Its waits only spin, with no yield: under a real-time policy on one
    // processor a waiter would keep the holder out for good.
    bool spins_only = false;
    // A read returns the mark of the write it saw (record.hpp), torn_mark if
    // it saw parts of two; otherwise the pair's sum.
    bool reads_mark = false;
    // The largest record, in bytes, it can guard; 0 for any.
    long most_bytes = 0;
    // A read that overlapped a write is thrown away and made again.
    bool retries = false;
    // A write publishes a new copy, and the old ones wait to be freed: the
    // kind counts them in copies() and waits for the frees in settle().
    bool copies = false;
    read_steps steps{};
};

// The pair as apple starts it, and as every kind is set up.
constexpr int start_x = 12;
constexpr int start_y = 90;

// Whether a read's value is that of one write whole: a mark, or the sum of
// the pair, whichever the kind's reads return.
constexpr bool whole_value(const kind_traits &traits, int value)
{
    return traits.reads_mark ? value != torn_mark : value == start_x + start_y;
}

// Kinds are laid out this far apart: the adjacent-line prefetcher fetches
// cache lines in pairs, so 64 bytes apart would still share.
constexpr std::size_t kind_spacing = 128;

// A kind of guard for the pair. Besides its traits:
//   setup()        makes the guard and sets the pair to 12 and 90; false,
//                  reported, if that failed. Before any thread shares it.
//   take_down()     undoes setup once no thread uses it; false, reported.
//   enrol(&r)      makes r, a reader's own handle, ready; leave(&r) undoes it.
//   read(r, work, &retries)  one read: the sum of the pair, with work()
//                  run inside the read side; a read made again adds one to
//                  retries. A failed lock call ends the process.
//   exchange()     one exchange, waiting as long as it takes.
//   ask_exchange(deadline)    one exchange if the write side comes by
//                  deadline (ns on CLOCK_MONOTONIC), as the kind's bound
//                  allows; false if the ask ran out of time.
//   idle()         true when no hold is taken, once every thread let go:
//                  a hold that a failed release left behind is caught here.
//   peek(&x, &y)   the pair read without the guard, when no thread uses it.
template <class kind_type>
concept pair_kind = requires(kind_type kind, typename kind_type::reader_handle handle, std::int64_t deadline,
                             std::uint64_t *retries, int *x, int *y)
{
    {
        kind_type::traits
        } -> std::convertible_to<kind_traits>;
    {
        kind.setup()
        } -> std::same_as<bool>;
    {
        kind.take_down()
        } -> std::same_as<bool>;
    {
        kind.enrol(&handle)
        } -> std::same_as<bool>;
    kind.leave(&handle);
    {
        kind.read(
            handle, [] {}, retries)
        } -> std::same_as<int>;
    kind.exchange();
    {
        kind.ask_exchange(deadline)
        } -> std::same_as<bool>;
    {
        kind.idle()
        } -> std::same_as<bool>;
    kind.peek(x, y);
};

// A reader's handle, for the kinds that need none.
struct no_handle {};

// Ends the run when a kind holds a hold once every thread has let go: one
// that a failed release left behind, so that every figure measured on the
// kind would be the leak's.
template <pair_kind kind_type> void must_be_idle(kind_type *kind)
{
    if (!kind->idle()) {
        stopwith(EBUSY, "%s: a hold left taken after every release", kind_type::traits.name);
    }
}
