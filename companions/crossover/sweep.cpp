#include "companions/crossover/sweep.hpp"

#include "common/median.hpp"
#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/measure/kind_infos.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/measure/one_window.hpp"
#include "companions/crossover/measure/reader_pool.hpp"
#include "companions/crossover/measure/readers.hpp"
#include "companions/crossover/measure/schedule.hpp"
#include "companions/crossover/measure/sweep_cases.hpp"
#include "companions/crossover/measure/tick_clock.hpp"
#include "companions/crossover/sweep_machine.hpp"
#include "locks/kind.hpp"
#include "locks/kinds.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace {

// The calibration's probes: each at least least_probe_ns long, and as many
// holds as probe_length asks, the sum alone timed probes_alone times for its
// median, and each hold's ticks corrected corrections times.
constexpr std::int64_t least_probe_ns = 5'000'000;
constexpr std::size_t probes_alone = 3;
constexpr int corrections = 3;

// Every kind the run reads, made once: the pair's in static storage, each
// sized set on the heap as the run's sizes ask.
run_kinds &all_kinds()
{
    static run_kinds kinds;
    return kinds;
}

// Calls visit(kind) on every kind of every set.
template <class visit_type> void each_sized_kind(visit_type visit)
{
    each_kind(all_kinds().pair, visit);
    for (const std::unique_ptr<sized_kinds> &sized : all_kinds().sized) {
        each_kind(*sized, visit);
    }
}

// The kind at index of a set, checked as must_be_idle checks it.
template <class kinds_type> void check_idle_of(kinds_type &kinds, std::size_t kind)
{
    std::size_t index = 0;
    each_kind(kinds, [&]<pair_kind kind_type>(kind_type &each) {
        if (index++ == kind) {
            must_be_idle(&each);
        }
    });
}

// The kind at index of the case's set; none for the bare loop's, one past
// them all.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): size then kind, as a case names them
void check_idle(std::size_t size, std::size_t kind)
{
    if (size == 0) {
        check_idle_of(all_kinds().pair, kind);
    } else {
        check_idle_of(*all_kinds().sized[size - 1], kind);
    }
}

// Ends the run, with one line and a status of its own, where a kind that
// keeps reads whole let one see parts of two writes: every figure of it
// would be of reads it failed.
void must_be_whole(const sweep_data &data, const sweep_case &work, const window_record &result)
{
    if (!reads_whole(data, work.kind, result)) {
        const std::uint64_t torn = torn_reads(result);
        static_cast<void>(std::fprintf(stderr, "%s: %s at %ld bytes: %llu reads saw parts of two writes\n",
                                       programname(), data.kinds[work.kind].name, record_bytes(all_kinds(), work.size),
                                       static_cast<unsigned long long>(torn)));
        std::_Exit(exit_status(answer_ending::broken_kind));
    }
}

// One window of the case on the readers of the pool, as one_window runs it.
window_record run_window(reader_pool *pool, const sweep_case &given, std::int64_t window_ns, double *bare = nullptr)
{
    const auto check = [size = given.size](std::size_t kind) { check_idle(size, kind); };
    return one_window(pool, steal_ns, check, given, window_ns, bare);
}

// The ticks of spin for each hold of holds_ns, as the readers run them: one
// reader under no guard reads with the sum alone and with a number of
// ticks, and the difference of their times a read is what those ticks
// take. Starting from the clock's rate, each hold's ticks are corrected by
// what they took, then measured once more into measured_ns. None for the
// sum alone, and no measure.
std::vector<std::uint64_t> calibrate(reader_pool *pool, std::int64_t window_ns,
                                     const std::vector<std::int64_t> &holds_ns,
                                     std::vector<std::optional<double>> *measured_ns)
{
    const double guess = ticks_per_ns();
    const auto ns_per_read = [pool](double ticks, std::int64_t probe_ns) {
        sweep_case work;
        work.kind = kind_count - 1; // no guard, the last kind
        work.turns = static_cast<std::uint64_t>(std::llround(std::max(ticks, 0.0)));
        work.readers = 1;
        const window_record result = run_window(pool, work, probe_ns);
        return static_cast<double>(probe_ns) / static_cast<double>(std::max<std::uint64_t>(result.readers[0].reads, 1));
    };
    std::array<double, probes_alone> alone{};
    std::generate(alone.begin(), alone.end(),
                  [&ns_per_read, window_ns] { return ns_per_read(0, probe_length(window_ns, 0, least_probe_ns)); });
    const double median_alone = median_of(std::span<double>(alone));
    std::vector<std::uint64_t> turns(holds_ns.size(), 0);
    measured_ns->assign(holds_ns.size(), std::nullopt);
    for (std::size_t hold = 0; hold < holds_ns.size(); ++hold) {
        if (holds_ns[hold] <= 0) {
            continue;
        }
        const calibrated_hold calibrated = calibrate_hold(
            holds_ns[hold], static_cast<double>(holds_ns[hold]) * guess, median_alone,
            {.window_ns = window_ns, .least_ns = least_probe_ns, .corrections = corrections}, ns_per_read);
        turns[hold] = static_cast<std::uint64_t>(std::llround(std::max(calibrated.ticks, 1.0)));
        (*measured_ns)[hold] = calibrated.measured_ns;
    }
    return turns;
}

// The holds to calibrate: the grid's, then each point's not among them,
// and its work between reads.
std::vector<std::int64_t> holds_of(const sweep_data &data)
{
    std::vector<std::int64_t> holds = data.holds;
    // A workload's work between reads is spun as a hold is, so it is
    // calibrated as one.
    for (const mix_point &point : data.points) {
        for (const std::int64_t ns : {point.hold_ns, point.between_ns}) {
            if ((ns > 0 || ns == point.hold_ns) && std::find(holds.begin(), holds.end(), ns) == holds.end()) {
                holds.push_back(ns);
            }
        }
    }
    return holds;
}

// The kinds run at each point: those that fit its record, and at a point
// with writes none where there is no processor for each writer.
std::vector<std::pair<std::size_t, std::size_t>> mixed_cases(const sweep_data &data)
{
    std::vector<std::pair<std::size_t, std::size_t>> cases;
    for (std::size_t point = 0; point < data.points.size(); ++point) {
        const mix_point &at = data.points[point];
        if (at.writes_per_second > 0 &&
            !has_writer(static_cast<std::size_t>(data.processors), static_cast<std::size_t>(data.writers))) {
            continue;
        }
        for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
            const long most = data.kinds[kind].most_bytes;
            if (most == 0 || at.bytes <= most) {
                cases.emplace_back(point, kind);
            }
        }
    }
    return cases;
}

// The sweep's cases as slots: the grid's, then the points', then the bare
// loop's, the last.
struct slots {
    std::vector<grid_case> grid;
    std::vector<std::pair<std::size_t, std::size_t>> mixed;
    std::size_t bare = 0;
};

// Which attempt of which repetition.
struct attempt_at {
    long repetition = 0;
    long attempt = 0;
};

// One attempt at the slots of order, each window kept in data: the slots
// whose window was marked, in order.
std::vector<std::size_t> run_attempt(reader_pool *pool, sweep_data *data, const sweep_settings &settings,
                                     const slots &all, const std::vector<std::size_t> &order, attempt_at when,
                                     const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns)
{
    const long rep = when.repetition;
    std::vector<std::size_t> marked;
    for (const std::size_t slot : order) {
        if (slot == all.bare) {
            sweep_case work;
            work.kind = kind_count;
            work.readers = 1;
            static_cast<void>(run_window(pool, work, settings.window_ns, &data->bare[static_cast<std::size_t>(rep)]));
            continue;
        }
        const slot_case at = case_of_slot(*data, slot, all.grid, all.mixed, holds, turns, all_kinds().bytes);
        const window_record measured = run_window(pool, at.work, settings.window_ns);
        must_be_whole(*data, at.work, measured);
        window_record result = at.place;
        result.repetition = rep;
        result.attempt = when.attempt;
        result.steal_ns = measured.steal_ns;
        result.readers = measured.readers;
        result.writer = measured.writer;
        if (marks_of(*data, result) != 0) {
            marked.push_back(slot);
        }
        (at.mixed ? data->mixed : data->windows).push_back(std::move(result));
    }
    return marked;
}

// Runs every case once a repetition, in an order shuffled afresh each time:
// the grid of holds, the points with writes or past the pair, and the bare
// loop among them; then each case whose window was marked again, as
// run_repetitions retries them.
void run_cases(reader_pool *pool, sweep_data *data, const sweep_settings &settings,
               const std::vector<std::int64_t> &holds, const std::vector<std::uint64_t> &turns)
{
    slots all;
    all.grid = grid_cases(*data);
    all.mixed = mixed_cases(*data);
    all.bare = all.grid.size() + all.mixed.size();
    const std::vector<std::vector<std::size_t>> orders = case_orders(all.bare + 1, settings.repetitions, settings.seed);
    data->bare.assign(static_cast<std::size_t>(settings.repetitions), 0);
    run_repetitions(orders, settings.retries, [&](const std::vector<std::size_t> &order, long rep, long attempt) {
        return run_attempt(pool, data, settings, all, order, {rep, attempt}, holds, turns);
    });
}

// Every copy-on-write kind, once its frees are settled, has freed every
// copy but the one it publishes: fewer is a copy leaked, more one freed
// twice or early. False, with one line, where one has not.
bool all_copies_accounted()
{
    long unaccounted = 0;
    each_sized_kind([&unaccounted]<pair_kind kind_type>(kind_type &kind) {
        if constexpr (kind_type::traits.copies) {
            kind.settle();
            const std::uint64_t published = kind.copies().published();
            const std::uint64_t freed = kind.copies().freed();
            // Only the first is said: a user reads one line best. cppcheck
            // takes the lambda for one call, not one a kind.
            // cppcheck-suppress knownConditionTrueFalse
            if (!copies_accounted(published, freed) && unaccounted++ == 0) {
                static_cast<void>(std::fprintf(stderr, "%s: %s: %llu copies published, %llu freed\n", programname(),
                                               kind_type::traits.name, static_cast<unsigned long long>(published),
                                               static_cast<unsigned long long>(freed)));
            }
        }
    });
    return unaccounted == 0;
}

} // namespace

sweep_data new_sweep(const sweep_settings &settings)
{
    sweep_data data;
    data.kinds = kind_infos();
    for (const absent_kind &absent : absent_kinds()) {
        data.not_built.push_back({.name = absent.name, .why = absent.why});
    }
    for (const hold_type &hold : nominal_holds) {
        data.holds.push_back(hold.ns);
    }
    data.reader_counts = reader_counts_for(settings.processors, static_cast<long>(max_readers));
    data.repetitions = settings.repetitions;
    data.window_ns = settings.window_ns;
    data.processors = settings.processors;
    data.writers = settings.writers;
    data.points = mix_points_for(settings.writes, settings.bytes, settings.processors, static_cast<long>(max_readers),
                                 settings.writers);
    return data;
}

sweep_data new_workload(const sweep_settings &settings)
{
    sweep_data data;
    data.kinds = kind_infos();
    data.repetitions = settings.repetitions;
    data.window_ns = settings.window_ns;
    data.processors = settings.processors;
    data.writers = settings.writers;
    data.points = {mix_point{.writes_per_second = settings.writes.front(),
                             .bytes = settings.bytes.front(),
                             .readers = settings.readers,
                             .hold_ns = settings.hold_ns,
                             .between_ns = settings.between_ns}};
    return data;
}

sweep_run run_sweep(sweep_data data, const sweep_settings &settings, const std::vector<int> &places)
{
    // The machine's costs first, before any reader runs beside them.
    const machine_costs costs = measure_costs(places, cost_bound_ns, settings.bytes);
    sweep_run run;
    run.data = std::move(data);
    std::vector<long> sizes;
    for (const mix_point &point : run.data.points) {
        sizes.push_back(point.bytes);
    }
    add_sizes(&all_kinds(), sizes);
    bool made = true;
    each_sized_kind([&made]<pair_kind kind_type>(kind_type &kind) { made = made && kind.setup(); });
    reader_pool pool;
    if (!made) {
        return run;
    }
    static reader_crew crew;
    long most = run.data.reader_counts.empty() ? 1 : run.data.reader_counts.back();
    for (const mix_point &point : run.data.points) {
        most = std::max(most, point.readers);
    }
    start_readers(&crew, static_cast<std::size_t>(most), static_cast<std::size_t>(run.data.writers), places, &pool,
                  &all_kinds());
    const std::vector<std::int64_t> holds = holds_of(run.data);
    std::vector<std::optional<double>> measured;
    const std::vector<std::uint64_t> turns = calibrate(&pool, settings.window_ns, holds, &measured);
    for (mix_point &point : run.data.points) {
        point.calibrated_hold_ns =
            measured[static_cast<std::size_t>(std::find(holds.begin(), holds.end(), point.hold_ns) - holds.begin())];
    }
    std::vector<line_cost> lines = play_lines(run.data, places, holds, turns);
    run_cases(&pool, &run.data, settings, holds, turns);
    run.machine = complete_machine(costs, std::move(lines), run.data.bare);
    pool.quit();
    join_readers(crew);
    // A release that a kind's last idle check made itself, and that left a
    // hold taken, has no later window's check to be found by.
    each_sized_kind([]<pair_kind kind_type>(kind_type &kind) { must_be_idle(&kind); });
    const bool accounted = all_copies_accounted();
    each_sized_kind([&made]<pair_kind kind_type>(kind_type &kind) { made = kind.take_down() && made; });
    // A copy lost or freed twice is the kind's fault, not a call's: its own status.
    if (!accounted) {
        std::_Exit(exit_status(answer_ending::broken_kind));
    }
    run.made = made;
    return run;
}
