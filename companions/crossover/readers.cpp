#include "companions/crossover/readers.hpp"

#include "companions/crossover/analysis.hpp"
#include "companions/crossover/batches.hpp"
#include "companions/crossover/decisions.hpp"
#include "companions/crossover/machine.hpp"
#include "companions/crossover/tickclock.hpp"
#include "locks/clock.hpp"
#include "locks/kind.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace {

// The bare loop's reads between two clock reads.
constexpr std::uint64_t barechunk = 1U << 16U;

// The sums go nowhere, but the reads must be made.
std::atomic<unsigned> sink{0};

// A thread's handles, one for each kind that needs one.
template <class Kinds> struct Handles;
template <class... Kinds> struct Handles<std::tuple<Kinds...>> {
    std::tuple<typename Kinds::reader...> of;
};
using readerhandles = Handles<measuredkinds>;

// One reader's window under the kind, with the work inside each read: the
// reads counted, and its processor time and switches from the window's
// opening to its close.
template <pairkind Kind, bool working>
readerwindow readwindow(Kind &kind, typename Kind::reader &handle, const Case &work, Readerpool *pool)
{
    const std::uint64_t turns = work.turns;
    const auto inside = [turns] {
        if constexpr (working) {
            spin(turns);
        } else {
            static_cast<void>(turns); // the sum alone
        }
    };
    std::uint64_t retries = 0;
    unsigned seen = 0;
    Usage before;
    Usage after;
    const auto clock = [] { return monotonicns(); };
    const auto read = [&] { seen += static_cast<unsigned>(kind.read(handle, inside, &retries)); };
    const auto opened = [&before] { before = usagenow(); };
    const auto closed = [&after, pool] {
        after = usagenow();
        pool->pass();
    };
    const auto allpassed = [pool, readers = work.readers] { return pool->allpassed(readers); };
    const std::uint64_t counted = readbatches(work.times, clock, read, opened, closed, allpassed);
    sink.fetch_add(seen, std::memory_order_relaxed);
    return {counted, after.cpuns - before.cpuns, after.involuntary - before.involuntary};
}

// The loads alone in a plain loop, timed from outside: what no guard's
// template and the batches cost is the difference.
[[gnu::noinline]] unsigned bareloop(const std::atomic<int> &x, const std::atomic<int> &y, std::uint64_t reads)
{
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < reads; ++i) {
        sum += static_cast<unsigned>(x.load(std::memory_order_relaxed)) +
               static_cast<unsigned>(y.load(std::memory_order_relaxed));
    }
    return sum;
}

// The bare loop's reads a second over the window.
double barewindow(const Case &work)
{
    // Not const, and stored here: loads of a constant object may be folded
    // away, as clang does, leaving no loads to time.
    static std::atomic<int> x{0};
    static std::atomic<int> y{0};
    x.store(startx, std::memory_order_relaxed);
    y.store(starty, std::memory_order_relaxed);
    sleepuntil(work.times.start);
    std::uint64_t reads = 0;
    unsigned sum = 0;
    const std::int64_t began = monotonicns();
    std::int64_t now = began;
    while (now < work.times.end) {
        sum += bareloop(x, y, barechunk);
        reads += barechunk;
        now = monotonicns();
    }
    sink.fetch_add(sum, std::memory_order_relaxed);
    return static_cast<double>(reads) * static_cast<double>(nspersecond) /
           static_cast<double>(std::max<std::int64_t>(now - began, 1));
}

// One reader's window of the kind at index, with or without work inside.
template <std::size_t index>
readerwindow readkind(measuredkinds *pairs, readerhandles *handles, const Case &work, Readerpool *pool)
{
    auto &kind = std::get<index>(*pairs);
    auto &handle = std::get<index>(handles->of);
    using Kind = std::remove_reference_t<decltype(kind)>;
    return work.turns > 0 ? readwindow<Kind, true>(kind, handle, work, pool)
                          : readwindow<Kind, false>(kind, handle, work, pool);
}

// The window of each kind, chosen once a window and never inside a read.
using windowfunction = readerwindow (*)(measuredkinds *, readerhandles *, const Case &, Readerpool *);
template <std::size_t... index>
constexpr std::array<windowfunction, kindcount> windowfunctions(std::index_sequence<index...> /*kinds*/)
{
    return {readkind<index>...};
}
constexpr std::array<windowfunction, kindcount> windows = windowfunctions(std::make_index_sequence<kindcount>{});

// Each kind's handle made ready for it, and undone, on the reader's thread.
template <std::size_t... index>
void enrolall(measuredkinds *pairs, readerhandles *handles, std::index_sequence<index...> /*kinds*/)
{
    (static_cast<void>(std::get<index>(*pairs).enrol(&std::get<index>(handles->of))), ...);
}
template <std::size_t... index>
void leaveall(measuredkinds *pairs, readerhandles *handles, std::index_sequence<index...> /*kinds*/)
{
    (std::get<index>(*pairs).leave(&std::get<index>(handles->of)), ...);
}

void *reader(void *arg)
{
    const Readerseat seat = *static_cast<const Readerseat *>(arg);
    readerhandles handles;
    enrolall(seat.pairs, &handles, std::make_index_sequence<kindcount>{});
    unsigned seen = 0;
    Case work;
    while (seat.pool->take(&seen, &work)) {
        if (static_cast<long>(seat.index) >= work.readers) {
            continue;
        }
        if (work.kind == kindcount) {
            seat.pool->replybare(barewindow(work));
        } else {
            seat.pool->reply(seat.index, windows[work.kind](seat.pairs, &handles, work, seat.pool));
        }
    }
    leaveall(seat.pairs, &handles, std::make_index_sequence<kindcount>{});
    return nullptr;
}

} // namespace

void startreaders(Readercrew *crew, std::size_t count, const std::vector<int> &places, Readerpool *pool,
                  measuredkinds *pairs)
{
    // Each reader on a processor of its own, and this thread on the one left
    // free: left to the scheduler, two readers woken at once can share a
    // processor until it moves one, and the window would measure that.
    callorexit("pthread_setaffinity_np", pinto(pthread_self(), places[0]));
    crew->count = count;
    for (std::size_t i = 0; i < count; ++i) {
        crew->seats[i] = {.pool = pool, .pairs = pairs, .index = i};
        // The readers already started wait for a case that will not come:
        // the process ends at once, before any figure.
        callorexit("pthread_create", pthread_create(&crew->threads[i], nullptr, reader, &crew->seats[i]));
        callorexit("pthread_setaffinity_np", pinto(crew->threads[i], readerplace(i, places)));
    }
}

void joinreaders(const Readercrew &crew)
{
    for (std::size_t i = 0; i < crew.count; ++i) {
        callorexit("pthread_join", pthread_join(crew.threads[i], nullptr));
    }
}
