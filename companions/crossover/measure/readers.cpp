#include "companions/crossover/measure/readers.hpp"

#include "companions/crossover/measure/batches.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/schedule.hpp"
#include "companions/crossover/measure/tick_clock.hpp"
#include "companions/crossover/measure/writer_window.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"
#include "locks/kind.hpp"
#include "locks/locks.hpp"
#include "locks/write_plan.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The bare loop's reads between two clock reads.
constexpr std::uint64_t bare_chunk = 1U << 16U;

// The sums go nowhere, but the reads must be made.
std::atomic<unsigned> sink{0};

// A thread's handles, one for each kind of a set.
template <class kinds_type> struct kind_handles;
template <class... kinds_type> struct kind_handles<std::tuple<kinds_type...>> {
    std::tuple<typename kinds_type::reader_handle...> of;
};
// And for every set: the pair's and each sized one's, each made where it
// stays, since a handle may not move.
struct reader_handles {
    kind_handles<measured_kinds> pair;
    std::vector<std::unique_ptr<kind_handles<sized_kinds>>> sized;
};

// One reader's window under the kind, with the work inside each read and,
// apart, the work after it: the reads counted, and its processor time,
// switches and wait to run from the window's opening to its close. Each a
// template's flag, so that the sum alone's loop holds no branch.
template <pair_kind kind_type, bool working, bool apart> reader_window
read_one_window(kind_type &kind, typename kind_type::reader_handle &handle, const sweep_case &work, reader_pool *pool)
{
    const std::uint64_t turns = work.turns;
    const auto inside = [turns] {
        if constexpr (working) {
            spin(turns);
        } else {
            static_cast<void>(turns); // the sum alone
        }
    };
    read_tally tally;
    processor_usage before;
    processor_usage after;
    const auto clock = [] { return monotonic_ns(); };
    const auto read = [&] {
        tally_read(kind, handle, inside, &tally);
        if constexpr (apart) {
            spin(work.between_turns);
        }
    };
    const auto opened = [&before] { before = usage_now(); };
    const auto closed = [&after, pool] {
        after = usage_now();
        pool->pass();
    };
    const auto all_passed = [pool, readers = work.readers] { return pool->all_passed(readers); };
    const std::uint64_t counted = read_batches(work.times, clock, read, opened, closed, all_passed);
    sink.fetch_add(tally.seen, std::memory_order_relaxed);
    return {.reads = counted,
            .cpu_ns = after.cpu_ns - before.cpu_ns,
            .involuntary = after.involuntary - before.involuntary,
            .retries = tally.retries,
            .torn = tally.torn,
            .wait_ns = before.wait_ns == unknown_wait || after.wait_ns == unknown_wait
                           ? unknown_wait
                           : after.wait_ns - before.wait_ns};
}

// The loads alone in a plain loop, timed from outside: what no guard's
// template and the batches cost is the difference.
[[gnu::noinline]] unsigned bare_loop(const std::atomic<int> &x, const std::atomic<int> &y, std::uint64_t reads)
{
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < reads; ++i) {
        sum += static_cast<unsigned>(x.load(std::memory_order_relaxed)) +
               static_cast<unsigned>(y.load(std::memory_order_relaxed));
    }
    return sum;
}

// The bare loop's reads a second over the window.
double bare_window(const sweep_case &work)
{
    // Not const, and stored here: loads of a constant object may be folded
    // away, as clang does, leaving no loads to time.
    static std::atomic<int> x{0};
    static std::atomic<int> y{0};
    x.store(start_x, std::memory_order_relaxed);
    y.store(start_y, std::memory_order_relaxed);
    sleep_until(work.times.start);
    std::uint64_t reads = 0;
    unsigned sum = 0;
    const std::int64_t began = monotonic_ns();
    std::int64_t now = began;
    while (now < work.times.end) {
        sum += bare_loop(x, y, bare_chunk);
        reads += bare_chunk;
        now = monotonic_ns();
    }
    sink.fetch_add(sum, std::memory_order_relaxed);
    return static_cast<double>(reads) * static_cast<double>(ns_per_second) /
           static_cast<double>(std::max<std::int64_t>(now - began, 1));
}

// One reader's window of the kind at index of a set, with or without work
// inside.
template <class kinds_type, std::size_t index>
reader_window read_kind(kinds_type *kinds, kind_handles<kinds_type> *handles, const sweep_case &work, reader_pool *pool)
{
    auto &kind = std::get<index>(*kinds);
    auto &handle = std::get<index>(handles->of);
    using kind_type = std::remove_reference_t<decltype(kind)>;
    if (work.between_turns > 0) {
        return work.turns > 0 ? read_one_window<kind_type, true, true>(kind, handle, work, pool)
                              : read_one_window<kind_type, false, true>(kind, handle, work, pool);
    }
    return work.turns > 0 ? read_one_window<kind_type, true, false>(kind, handle, work, pool)
                          : read_one_window<kind_type, false, false>(kind, handle, work, pool);
}

// Pick::at<Kinds, index> for every kind of a set: the tables of functions
// that a window picks from once, and never inside a read.
template <class pick_type, class kinds_type, std::size_t... index>
constexpr auto by_kind(std::index_sequence<index...> /*kinds*/)
{
    return std::array{pick_type::template at<kinds_type, index>...};
}
template <class pick_type, class kinds_type> constexpr auto by_kind()
{
    return by_kind<pick_type, kinds_type>(std::make_index_sequence<kind_count>{});
}

struct reader_pick {
    template <class kinds_type, std::size_t index> static constexpr auto at = &read_kind<kinds_type, index>;
};
constexpr auto pair_windows = by_kind<reader_pick, measured_kinds>();
constexpr auto sized_windows = by_kind<reader_pick, sized_kinds>();

// Calls each(kind, handle) for every kind of every set and the thread's
// handle of it.
template <class kinds_type, class each_type>
void each_handle_of(kinds_type *kinds, kind_handles<kinds_type> *handles, each_type &each)
{
    std::apply([&](auto &...kind) { std::apply([&](auto &...handle) { (each(kind, handle), ...); }, handles->of); },
               *kinds);
}
template <class each_type> void each_handle(run_kinds *kinds, reader_handles *handles, each_type each)
{
    each_handle_of(&kinds->pair, &handles->pair, each);
    for (std::size_t i = 0; i < kinds->sized.size(); ++i) {
        each_handle_of(kinds->sized[i].get(), handles->sized[i].get(), each);
    }
}

// A sleep wakes late, by the timer's slack and the scheduler's wake-up:
// here some 100 us, which every wait would count. So the writer, on a
// processor of its own, sleeps until a little before a write is due and
// spins the rest.
constexpr std::int64_t wake_up_ns = 250'000;

// Returns the time it spun: on a processor of its own, processor time.
std::int64_t awake_till(std::int64_t due)
{
    if (due - monotonic_ns() > wake_up_ns) {
        sleep_until(due - wake_up_ns);
    }
    const std::int64_t spinning = monotonic_ns();
    std::int64_t now = spinning;
    while (now < due) {
        now = monotonic_ns();
    }
    return now - spinning;
}

// A writer's window under the kind: its planned writes, each asked for
// under the write side by the window's end, as write_planned makes them.
// For a kind that copies, the most old copies left waiting to be freed just
// after a write, when there are most.
template <pair_kind kind_type> writer_window write_window(kind_type &kind, const sweep_case &work, std::size_t writer,
                                                          std::vector<std::int64_t> *waits)
{
    std::uint64_t peak_waiting = 0;
    const auto write = [&](std::int64_t deadline) {
        if (!kind.ask_exchange(deadline)) {
            return false;
        }
        if constexpr (kind_type::traits.copies) {
            peak_waiting = std::max(peak_waiting, kind.copies().waiting());
        }
        return true;
    };
    const std::int64_t wait_before = run_wait_ns();
    writer_window result = write_planned(
        writer_plan(work.times.start, work.times.end, work.writes, static_cast<long>(writer), work.writers),
        monotonic_ns, thread_cpu_ns, awake_till, write, waits);
    const std::int64_t wait_after = run_wait_ns();
    result.peak_waiting = peak_waiting;
    result.wait_ns =
        wait_before == unknown_wait || wait_after == unknown_wait ? unknown_wait : wait_after - wait_before;
    return result;
}

template <class kinds_type, std::size_t index> writer_window
write_kind(kinds_type *kinds, const sweep_case &work, std::size_t writer, std::vector<std::int64_t> *waits)
{
    return write_window(std::get<index>(*kinds), work, writer, waits);
}

struct writer_pick {
    template <class kinds_type, std::size_t index> static constexpr auto at = &write_kind<kinds_type, index>;
};
constexpr auto pair_writers = by_kind<writer_pick, measured_kinds>();
constexpr auto sized_writers = by_kind<writer_pick, sized_kinds>();

// A writer: in each case with writes that it has a part in, writes on its
// plan and replies with its waits.
void *writer(void *arg)
{
    const reader_seat seat = *static_cast<const reader_seat *>(arg);
    std::vector<std::int64_t> waits;
    unsigned seen = 0;
    sweep_case work;
    while (seat.pool->take(&seen, &work)) {
        if (work.writes > 0 && work.kind < kind_count && static_cast<long>(seat.index) < work.writers) {
            const writer_window mine =
                work.size == 0
                    ? pair_writers[work.kind](&seat.kinds->pair, work, seat.index, &waits)
                    : sized_writers[work.kind](seat.kinds->sized[work.size - 1].get(), work, seat.index, &waits);
            seat.pool->reply_writer(mine, waits);
        }
    }
    return nullptr;
}

void *reader(void *arg)
{
    const reader_seat seat = *static_cast<const reader_seat *>(arg);
    reader_handles handles;
    for (std::size_t i = 0; i < seat.kinds->sized.size(); ++i) {
        handles.sized.push_back(std::make_unique<kind_handles<sized_kinds>>());
    }
    each_handle(seat.kinds, &handles, [](auto &kind, auto &handle) { static_cast<void>(kind.enrol(&handle)); });
    unsigned seen = 0;
    sweep_case work;
    while (seat.pool->take(&seen, &work)) {
        if (static_cast<long>(seat.index) >= work.readers) {
            continue;
        }
        if (work.kind == kind_count) {
            seat.pool->reply_bare(bare_window(work));
        } else {
            seat.pool->reply(seat.index,
                             work.size == 0
                                 ? pair_windows[work.kind](&seat.kinds->pair, &handles.pair, work, seat.pool)
                                 : sized_windows[work.kind](seat.kinds->sized[work.size - 1].get(),
                                                            handles.sized[work.size - 1].get(), work, seat.pool));
        }
    }
    each_handle(seat.kinds, &handles, [](auto &kind, auto &handle) { kind.leave(&handle); });
    return nullptr;
}

} // namespace

std::size_t size_of_record(const run_kinds &kinds, long bytes)
{
    return size_index(kinds.bytes, bytes);
}

long record_bytes(const run_kinds &kinds, std::size_t size)
{
    return size == 0 ? pair_bytes : kinds.bytes[size - 1];
}

void add_sizes(run_kinds *kinds, const std::vector<long> &bytes)
{
    for (const long each : bytes) {
        if (each <= pair_bytes || size_of_record(*kinds, each) <= kinds->sized.size()) {
            continue;
        }
        kinds->sized.push_back(make_sized_kinds(each));
        kinds->bytes.push_back(each);
    }
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): readers then writers, as a case counts them
void start_readers(reader_crew *crew, std::size_t count, std::size_t writer_count, const std::vector<int> &places,
                   reader_pool *pool, run_kinds *kinds)
{
    // Each reader on a processor of its own, and this thread on the one left
    // free: left to the scheduler, two readers woken at once can share a
    // processor until it moves one, and the window would measure that.
    checkorexit("pthread_setaffinity_np", pinto(pthread_self(), places[0]));
    crew->count = count;
    for (std::size_t i = 0; i < count; ++i) {
        crew->seats[i] = {.pool = pool, .kinds = kinds, .index = i};
        // The readers already started wait for a case that will not come:
        // the process ends at once, before any figure.
        checkorexit("pthread_create", pthread_create(&crew->threads[i], nullptr, reader, &crew->seats[i]));
        checkorexit("pthread_setaffinity_np", pinto(crew->threads[i], reader_place(i, places)));
    }
    crew->writing = has_writer(places.size(), writer_count) ? writer_count : 0;
    for (std::size_t i = 0; i < crew->writing; ++i) {
        crew->writer_seats[i] = {.pool = pool, .kinds = kinds, .index = i};
        checkorexit("pthread_create", pthread_create(&crew->writers[i], nullptr, writer, &crew->writer_seats[i]));
        checkorexit("pthread_setaffinity_np", pinto(crew->writers[i], places[places.size() - 1 - i]));
    }
}

void join_readers(const reader_crew &crew)
{
    for (std::size_t i = 0; i < crew.count; ++i) {
        checkorexit("pthread_join", pthread_join(crew.threads[i], nullptr));
    }
    for (std::size_t i = 0; i < crew.writing; ++i) {
        checkorexit("pthread_join", pthread_join(crew.writers[i], nullptr));
    }
}
