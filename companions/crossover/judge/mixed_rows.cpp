// The rows of the points past the grid: each kind's figures at a point,
// from its unmarked windows, its writer's among them.

#include "companions/crossover/judge/window_figures.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

// The case of a kind at a point, by which its windows and its row are
// found: by point, then kind in the kinds' order, as analysis::mixed.
std::size_t point_slot(const sweep_data &data, std::size_t kind, std::size_t point)
{
    return point * data.kinds.size() + kind;
}

// Why a kind has no figures at a point, or that it ran.
point_status status_of(const sweep_data &data, const kind_info &kind, const mix_point &point)
{
    if (kind.most_bytes > 0 && point.bytes > kind.most_bytes) {
        return point_status::does_not_fit;
    }
    // The coordinator, a reader and each writer want a processor.
    if (point.writes_per_second > 0 && data.processors < 2 + data.writers) {
        return data.writers > 1 ? point_status::no_writers : point_status::no_writer;
    }
    return point_status::ran;
}

// The writer's waits of every window pooled into one distribution: a
// window holds few writes at a low rate, and a median of their 99th
// percentiles is a median of their longest.
void waits_of(const std::vector<const window_record *> &unmarked, mix_row *result)
{
    std::vector<std::int64_t> waits;
    for (const window_record *win : unmarked) {
        waits.insert(waits.end(), win->writer.waits.begin(), win->writer.waits.end());
    }
    result->wait_writes = waits.size();
    if (waits.empty()) {
        return;
    }
    result->wait_median_ns = known(median_of(std::span(waits)));
    result->wait_p99_ns = known(percentile_of(std::span<const std::int64_t>(waits), 99));
    result->wait_longest_ns = known(static_cast<double>(waits.back()));
}

// One value of each unmarked window.
template <class value_of_type>
std::vector<double> each_window(const std::vector<const window_record *> &unmarked, value_of_type value_of)
{
    std::vector<double> values;
    values.reserve(unmarked.size());
    for (const window_record *win : unmarked) {
        values.push_back(static_cast<double>(value_of(*win)));
    }
    return values;
}

// The reads made again over the reads, every reader's of every window.
figure retries_of(const std::vector<const window_record *> &unmarked)
{
    double reads = 0;
    double retries = 0;
    for (const window_record *win : unmarked) {
        for (const reader_window &reader : win->readers) {
            reads += static_cast<double>(reader.reads);
            retries += static_cast<double>(reader.retries);
        }
    }
    return ratio(known(retries), known(reads));
}

// The writer's figures at a point with writes: its writes planned and made,
// its waits, whether it starves, its processor time and the old copies.
void writer_figures_of(const sweep_data &data, const kind_info &info,
                       const std::vector<const window_record *> &unmarked, mix_row *result)
{
    result->planned = median_figure(each_window(unmarked, [](const window_record &win) { return win.writer.planned; }));
    result->done = median_figure(each_window(unmarked, [](const window_record &win) { return win.writer.done; }));
    double planned = 0;
    double done = 0;
    for (const window_record *win : unmarked) {
        planned += static_cast<double>(win->writer.planned);
        done += static_cast<double>(win->writer.done);
    }
    result->shortfall = ratio(known(planned - done), known(planned));
    waits_of(unmarked, result);
    result->starves = starves_writer(result->shortfall, result->wait_longest_ns, data.window_ns);
    result->writer_cpu = median_figure(each_window(unmarked, [&data](const window_record &win) {
        return static_cast<double>(win.writer.cpu_ns) / static_cast<double>(data.window_ns);
    }));
    if (info.copies) {
        result->peak_waiting =
            range_of(each_window(unmarked, [](const window_record &win) { return win.writer.peak_waiting; })).greatest;
    }
}

// A kind's figures at a point, from its unmarked windows, all but its torn
// reads; none where it did not run.
mix_row mix_row_of(const sweep_data &data, const window_set &wins, std::size_t kind, std::size_t point)
{
    mix_row result;
    result.kind = kind;
    result.point = point;
    const kind_info &info = data.kinds[kind];
    const mix_point &at = data.points[point];
    result.status = status_of(data, info, at);
    if (result.status != point_status::ran) {
        return result;
    }
    std::vector<const window_record *> unmarked;
    for (long rep = 0; rep < data.repetitions; ++rep) {
        const window_record *win = wins.unmarked(rep, point_slot(data, kind, point));
        if (win == nullptr) {
            ++result.marked;
        } else {
            unmarked.push_back(win);
        }
    }
    std::vector<double> rates =
        each_window(unmarked, [&data](const window_record &win) { return read_rate(data, win).value; });
    const figure_range spread = range_of(rates);
    result.least = spread.least;
    result.greatest = spread.greatest;
    result.rate = median_figure(std::move(rates));
    if (info.retries) {
        result.retries_per_read = retries_of(unmarked);
    }
    if (at.writes_per_second > 0) {
        writer_figures_of(data, info, unmarked, &result);
    }
    return result;
}

} // namespace

// The rows of the points past the grid, by point then kind, each with its
// rate over no guard's at the point.
std::vector<mix_row> mix_rows_of(const sweep_data &data, std::size_t control)
{
    const std::size_t kinds = data.kinds.size();
    const std::size_t cases = data.points.size() * kinds;
    const auto case_of = [&](const window_record &win) {
        return win.kind < kinds && win.point < data.points.size() ? point_slot(data, win.kind, win.point) : none;
    };
    const window_set wins(data, data.mixed, cases, case_of);
    std::vector<mix_row> rows;
    for (std::size_t point = 0; point < data.points.size(); ++point) {
        for (std::size_t kind = 0; kind < kinds; ++kind) {
            rows.push_back(mix_row_of(data, wins, kind, point));
        }
    }
    // Torn reads count in every window: a marked one tore them all the same.
    for (const window_record &win : data.mixed) {
        const std::size_t at = case_of(win);
        if (at == none || rows[at].status != point_status::ran) {
            continue;
        }
        for (const reader_window &reader : win.readers) {
            rows[at].torn += reader.torn;
        }
    }
    if (control != none) {
        for (mix_row &r : rows) {
            r.vs_none = ratio(r.rate, rows[point_slot(data, control, r.point)].rate);
        }
    }
    return rows;
}
