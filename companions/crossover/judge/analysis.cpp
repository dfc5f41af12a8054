// The analysis of a sweep: each window's marks, the grid's rows and its
// holds as measured, the ceiling and the ratios the README quotes; the
// points' rows past the grid are mixed_rows.cpp's.

#include "companions/crossover/judge/analysis.hpp"
#include "common/units.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/judge/window_figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The first kind whose flag is set, or none.
std::size_t flagged(const sweep_data &data, bool kind_info::*flag)
{
    const std::size_t found = find_kind(data, flag);
    return found < data.kinds.size() ? found : none;
}

std::size_t find_kind(const sweep_data &data, const char *name)
{
    for (std::size_t i = 0; i < data.kinds.size(); ++i) {
        if (std::strcmp(data.kinds[i].name, name) == 0) {
            return i;
        }
    }
    return none;
}

// The grid's windows, by kind, hold and reader count: what every figure of
// the grid is read from.
class kind_windows {
public:
    explicit kind_windows(const sweep_data &data)
        : data_(data), set_(data, data.windows, data.kinds.size() * data.holds.size() * data.reader_counts.size(),
                            [&data](const window_record &win) {
                                return win.kind < data.kinds.size() && win.hold < data.holds.size() &&
                                               win.count < data.reader_counts.size()
                                           ? row_index(data, win.kind, win.hold, win.count)
                                           : none;
                            })
    {
    }

    // The window's reads a second, all readers together, if it ran unmarked.
    [[nodiscard]] figure rate(long repetition, std::size_t kind, std::size_t hold, std::size_t count) const
    {
        const window_record *win = find(repetition, kind, hold, count);
        return win == nullptr ? figure{} : read_rate(data_, *win);
    }

    // The most and the fewest reads a second of one of the window's readers.
    [[nodiscard]] figure reader(long repetition, std::size_t kind, std::size_t hold, std::size_t count, bool most) const
    {
        const window_record *win = find(repetition, kind, hold, count);
        if (win == nullptr || win->readers.empty()) {
            return {};
        }
        const auto compare = [](const reader_window &a, const reader_window &b) { return a.reads < b.reads; };
        const auto chosen = most ? std::max_element(win->readers.begin(), win->readers.end(), compare)
                                 : std::min_element(win->readers.begin(), win->readers.end(), compare);
        return known(static_cast<double>(chosen->reads) / window_seconds(data_));
    }

    // Whether the window is missing or was marked.
    [[nodiscard]] bool marked(long repetition, std::size_t kind, std::size_t hold, std::size_t count) const
    {
        return find(repetition, kind, hold, count) == nullptr;
    }

private:
    [[nodiscard]] const window_record *find(long repetition, std::size_t kind, std::size_t hold,
                                            std::size_t count) const
    {
        return kind == none ? nullptr : set_.unmarked(repetition, row_index(data_, kind, hold, count));
    }

    const sweep_data &data_;
    window_set set_;
};

// Over the repetitions, a figure of each, where it is known.
template <class figure_type> figure_range over_repetitions(const sweep_data &data, figure_type figure_of)
{
    std::vector<double> values;
    for (long rep = 0; rep < data.repetitions; ++rep) {
        const figure value = figure_of(rep);
        if (value.known) {
            values.push_back(value.value);
        }
    }
    return range_of(values);
}

kind_row row_of(const sweep_data &data, const kind_windows &wins, std::size_t kind, std::size_t hold, std::size_t count)
{
    kind_row result;
    result.kind = kind;
    result.hold = hold;
    result.count = count;
    std::vector<double> rates;
    std::vector<double> most;
    std::vector<double> fewest;
    for (long rep = 0; rep < data.repetitions; ++rep) {
        const figure rate = wins.rate(rep, kind, hold, count);
        if (!rate.known) {
            ++result.marked;
            continue;
        }
        rates.push_back(rate.value);
        most.push_back(wins.reader(rep, kind, hold, count, true).value);
        fewest.push_back(wins.reader(rep, kind, hold, count, false).value);
    }
    const figure_range spread = range_of(rates);
    result.least = spread.least;
    result.greatest = spread.greatest;
    result.rate = median_figure(std::move(rates));
    result.most = median_figure(std::move(most));
    result.fewest = median_figure(std::move(fewest));
    return result;
}

// The time one reader's read took, in ns, from a row: N readers over the window.
figure time_per_read(const sweep_data &data, const kind_row &r)
{
    const auto readers = static_cast<double>(data.reader_counts[r.count]);
    return r.rate.known && r.rate.value > 0 ? known(readers * static_cast<double>(ns_per_second) / r.rate.value)
                                            : figure{};
}

} // namespace

bool starves_writer(figure shortfall, figure wait_longest_ns, std::int64_t window_ns)
{
    const bool fewer = shortfall.known && shortfall.value > starve_share;
    const bool whole =
        wait_longest_ns.known && wait_longest_ns.value >= (1 - starve_share) * static_cast<double>(window_ns);
    return fewer || whole;
}

namespace {

// The windows marked, and whether too many were: the machine's business is
// judged on every window, the grid's and the others'.
void mark_all(const sweep_data &data, analysis &result)
{
    for (const window_record &win : data.windows) {
        result.marked_windows += marks_of(data, win) != 0 ? 1 : 0;
    }
    for (const window_record &win : data.mixed) {
        result.marked_windows += marks_of(data, win) != 0 ? 1 : 0;
    }
    const std::size_t all = data.windows.size() + data.mixed.size();
    result.too_busy = static_cast<double>(result.marked_windows) > busy_share * static_cast<double>(all);
}

// The rows in the table's order, each with its efficiency and its rate over no guard's.
std::vector<kind_row> rows_of(const sweep_data &data, const kind_windows &wins, std::size_t control)
{
    std::vector<kind_row> rows(data.kinds.size() * data.holds.size() * data.reader_counts.size());
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        for (std::size_t count = 0; count < data.reader_counts.size(); ++count) {
            for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
                rows[row_index(data, kind, hold, count)] = row_of(data, wins, kind, hold, count);
            }
        }
    }
    for (kind_row &r : rows) {
        const auto readers = static_cast<double>(data.reader_counts[r.count]);
        const figure alone = rows[row_index(data, r.kind, r.hold, 0)].rate;
        r.efficiency = ratio(r.rate, figure{readers * alone.value, alone.known});
        if (control != none) {
            r.vs_none = ratio(r.rate, rows[row_index(data, control, r.hold, r.count)].rate);
        }
    }
    return rows;
}

// Each hold as measured: no guard's time a read at it, less at the sum alone.
std::vector<hold_length> hold_lengths(const sweep_data &data, const std::vector<kind_row> &rows, std::size_t control)
{
    const std::size_t last = data.reader_counts.size() - 1;
    std::vector<hold_length> holds;
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        hold_length length;
        length.nominal_ns = data.holds[hold];
        if (control != none) {
            const auto measured = [&](std::size_t count) {
                const figure at = time_per_read(data, rows[row_index(data, control, hold, count)]);
                const figure alone = time_per_read(data, rows[row_index(data, control, 0, count)]);
                return at.known && alone.known ? known(at.value - alone.value) : figure{};
            };
            length.one_reader = measured(0);
            length.most_readers = measured(last);
            const auto near = [&](figure f) {
                return f.known && std::abs(f.value - static_cast<double>(length.nominal_ns)) <=
                                      hold_tolerance * static_cast<double>(length.nominal_ns);
            };
            if (length.one_reader.known && length.most_readers.known) {
                length.within = near(length.one_reader) && near(length.most_readers);
            }
        }
        holds.push_back(length);
    }
    return holds;
}

// One repetition's candidates for the ceiling: the most reads a second
// that a kind writing a shared word reached with the sum alone, more than
// one reader, and the candidates whose window was marked, as kind and count.
struct candidates {
    figure best;
    std::vector<std::pair<std::size_t, std::size_t>> marked;
};

candidates candidates_of(const sweep_data &data, const kind_windows &wins, long rep)
{
    candidates found;
    for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
        if (!data.kinds[kind].reads_write_shared || data.kinds[kind].control) {
            continue;
        }
        for (std::size_t count = 1; count < data.reader_counts.size(); ++count) {
            const figure rate = wins.rate(rep, kind, 0, count);
            if (!rate.known) {
                found.marked.emplace_back(kind, count);
            } else if (rate.value > 0 && (!found.best.known || rate.value > found.best.value)) {
                found.best = rate;
            }
        }
    }
    return found;
}

// The kinds whose flag is set, in the kinds' order.
std::vector<std::size_t> flagged_kinds(const std::vector<bool> &flags)
{
    std::vector<std::size_t> kinds;
    for (std::size_t kind = 0; kind < flags.size(); ++kind) {
        if (flags[kind]) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

// The ceiling, in each repetition. A marked window only understates its
// rate, so a repetition with one has no ceiling unless the model excuses
// it: miss_factor times its row's prediction below the repetition's best.
// The kinds left unmeasured, and those excused, go into result.
std::vector<figure> ceilings_of(const sweep_data &data, const kind_windows &wins, const std::vector<figure> &predicted,
                                analysis *result)
{
    std::vector<figure> ceilings(static_cast<std::size_t>(data.repetitions));
    std::vector<bool> unmeasured(data.kinds.size(), false);
    std::vector<bool> excused(data.kinds.size(), false);
    for (long rep = 0; rep < data.repetitions; ++rep) {
        const candidates found = candidates_of(data, wins, rep);
        bool measured = true;
        for (const auto &[kind, count] : found.marked) {
            const std::size_t at = row_index(data, kind, 0, count);
            const figure most = at < predicted.size() && predicted[at].known
                                    ? figure{predicted[at].value * miss_factor, true}
                                    : figure{};
            const bool slower = found.best.known && most.known && most.value < found.best.value;
            (slower ? excused : unmeasured)[kind] = true;
            measured = measured && slower;
        }
        ceilings[static_cast<std::size_t>(rep)] = measured ? found.best : figure{};
    }
    result->ceiling_unmeasured = flagged_kinds(unmeasured);
    result->ceiling_excused = flagged_kinds(excused);
    return ceilings;
}

// The figures the README quotes, each a ratio of two windows of the same
// repetition, both unmarked.
void ratios_of(const sweep_data &data, const kind_windows &wins, std::size_t control, analysis &result)
{
    const std::size_t last = data.reader_counts.size() - 1;
    const auto ratios = [&](std::size_t a, std::size_t b, std::size_t hold, std::size_t count) {
        return over_repetitions(data, [&](long rep) {
            return a == none || b == none ? figure{}
                                          : ratio(wins.rate(rep, a, hold, count), wins.rate(rep, b, hold, count));
        });
    };
    std::size_t microsecond = 0;
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        if (std::abs(data.holds[hold] - 1'000) < std::abs(data.holds[microsecond] - 1'000)) {
            microsecond = hold;
        }
    }
    result.reader_first_over_mutex =
        ratios(flagged(data, &kind_info::reader_first), flagged(data, &kind_info::mutex), microsecond, last);
    const std::size_t one_word = find_kind(data, "one word");
    const std::size_t seqlock = find_kind(data, "seqlock");
    result.one_word_one_reader = ratios(one_word, control, 0, 0);
    result.one_word_most_readers = ratios(one_word, control, 0, last);
    result.seqlock_one_reader = ratios(seqlock, control, 0, 0);
    result.seqlock_most_readers = ratios(seqlock, control, 0, last);
    result.no_guard_over_bare = over_repetitions(data, [&](long rep) {
        const auto r = static_cast<std::size_t>(rep);
        const figure bare = r < data.bare.size() ? known(data.bare[r]) : figure{};
        return control == none ? figure{} : ratio(wins.rate(rep, control, 0, 0), bare);
    });
}

} // namespace

analysis analyse(const sweep_data &data, const std::vector<figure> &predicted)
{
    analysis result;
    if (data.kinds.empty() || data.window_ns <= 0 || data.repetitions < 0) {
        return result;
    }
    mark_all(data, result);
    const std::size_t control = flagged(data, &kind_info::control);
    result.mixed = mix_rows_of(data, control);
    // A workload alone has no grid of holds.
    if (data.holds.empty() || data.reader_counts.empty()) {
        return result;
    }
    const kind_windows wins(data);
    result.rows = rows_of(data, wins, control);
    result.holds = hold_lengths(data, result.rows, control);
    result.can_judge = data.reader_counts.size() > 1;
    const std::vector<figure> ceilings = result.can_judge
                                             ? ceilings_of(data, wins, predicted, &result)
                                             : std::vector<figure>(static_cast<std::size_t>(data.repetitions));
    result.ceiling = over_repetitions(data, [&](long rep) { return ceilings[static_cast<std::size_t>(rep)]; });
    ratios_of(data, wins, control, result);
    return result;
}

std::optional<bool> hold_within(std::int64_t asked_ns, std::optional<double> measured_ns)
{
    if (asked_ns <= 0 || !measured_ns.has_value()) {
        return std::nullopt;
    }
    const auto asked = static_cast<double>(asked_ns);
    return std::abs(*measured_ns - asked) <= workload_hold_tolerance * asked;
}
