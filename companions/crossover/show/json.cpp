// The JSON of a sweep: every window in the order it ran, every row with
// its prediction, the holds as measured, the conclusions, each point's
// answer and what the model measured of the machine.

#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/json_values.hpp"

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/show/figure_text.hpp"

#include <cstddef>
#include <vector>

namespace {

// The shared overloads beside this file's own.
using ::json;

// What the model measured of the machine.
json_document json(const model_machine &machine)
{
    // Made an array from the start, so a machine with no record sizes measured still gives an
    // empty list under its key.
    json_document reads = json_document::array();
    for (const record_cost &read : machine.reads) {
        reads.push_back({{"bytes", read.bytes}, {"read_ns", json(read.read_ns)}});
    }
    json_document played = json_document::array();
    for (const line_cost &line : machine.lines) {
        played.push_back({{"hold_ns", line.hold_ns},
                          {"readers", line.readers},
                          {"exchange_ns", json(line.exchange_ns)},
                          {"add_ns", json(line.add_ns)}});
    }
    // The costs go through the figure overload, not out as bare values, so that whether each is
    // known travels with it; a value of 0 alone could not tell an unmeasured cost from a free one.
    return {{"transfer_ns", json(machine.transfer_ns)},
            {"atomic_ns", json(machine.atomic_ns)},
            {"barrier_ns", json(machine.barrier_ns)},
            {"loop_ns", json(machine.loop_ns)},
            {"wake_ns", json(machine.wake_ns)},
            {"record_reads", reads},
            {"shared_lines", played}};
}

// One entry for each hold, the nominal length as a plain number beside the figures measured for
// it, with one reader and with the most, so that the two can be compared without the settings.
json_document holds(const analysis &result)
{
    json_document all = json_document::array();
    for (const hold_length &length : result.holds) {
        all.push_back({{"nominal_ns", length.nominal_ns},
                       {"measured_ns", json(length.one_reader)},
                       {"measured_ns_most_readers", json(length.most_readers)},
                       {"within", json(length.within)}});
    }
    return all;
}

// The bare loop's rates, in the order of data.bare, which holds one for each repetition: an
// entry's place in the list is all that says which repetition it came from.
json_document bare(const sweep_data &data)
{
    json_document all = json_document::array();
    for (const double rate : data.bare) {
        // A rate here is a plain double with no known flag, so it is wrapped as a known figure to
        // be written the way the other figures are.
        all.push_back(json(figure{rate, true}));
    }
    return all;
}

// Nothing is filtered: marked windows and their retries stand in the list beside the rest, and a
// consumer must go by the marks to set any aside.
json_document windows(const sweep_data &data)
{
    json_document all = json_document::array();
    for (const window_record &win : data.windows) {
        // The window's hold and count are positions in data.holds and data.reader_counts, not
        // lengths or numbers of readers: count 0 stands for 1 reader. The marks are worked out
        // here from the record, which doesn't store them. In a window of 20,000,000 ns, a reader
        // that waited 250,000 ns is past the 200,000 allowed and gives 8; steal time above 0 makes
        // it 10, while an unknown steal, -1, adds nothing.
        all.push_back(json(data, win, grid_fields(data, win.hold, win.count), marks_of(data, win)));
    }
    return all;
}

// Each row is built in three layers: the kind and its place in the grid, then the measured
// figures, then the prediction and its check. A later layer replaces a field of the same name, so
// the names must differ between layers.
json_document rows(const sweep_data &data, const sweep_model &model)
{
    json_document all = json_document::array();
    for (const judged_row &each : model.rows) {
        const kind_row &r = each.figures;
        json_document one = json(data, r.kind, grid_fields(data, r.hold, r.count));
        one.update(json_document{{"reads_per_s", json(r.rate)},
                                 {"least", json(r.least)},
                                 {"greatest", json(r.greatest)},
                                 {"efficiency", json(r.efficiency)},
                                 {"vs_no_guard", json(r.vs_none)},
                                 {"most_one_reader", json(r.most)},
                                 {"fewest_one_reader", json(r.fewest)},
                                 {"marked", r.marked}});
        one.update(json(each.predicted, each.check));
        all.push_back(one);
    }
    return all;
}

// Rows for the cases past the grid, layered as in rows, but placed by their point's own fields,
// since a point is no crossing of a hold and a reader count.
json_document mixed_rows(const sweep_data &data, const sweep_model &model)
{
    json_document all = json_document::array();
    for (const judged_mix_row &each : model.mixed) {
        const mix_row &r = each.figures;
        json_document one = json(data, r.kind, point_fields(data.points[r.point]));
        // A row whose kind did not run is written too, with the same fields as the others; status
        // is what tells it from a measured one, so read it before the figures.
        one.update(json_document{{"status", status_text(r.status)},
                                 {"reads_per_s", json(r.rate)},
                                 {"least", json(r.least)},
                                 {"greatest", json(r.greatest)},
                                 {"vs_no_guard", json(r.vs_none)},
                                 {"writes_planned", json(r.planned)},
                                 {"writes_done", json(r.done)},
                                 {"writes_short", json(r.shortfall)},
                                 {"starves", r.starves},
                                 {"wait_writes", r.wait_writes},
                                 {"wait_median_ns", json(r.wait_median_ns)},
                                 {"wait_p99_ns", json(r.wait_p99_ns)},
                                 {"wait_longest_ns", json(r.wait_longest_ns)},
                                 {"retries_per_read", json(r.retries_per_read)},
                                 {"peak_waiting", json(r.peak_waiting)},
                                 {"writer_cpu", json(r.writer_cpu)},
                                 {"torn", r.torn},
                                 {"marked", r.marked}});
        one.update(json(each.predicted, each.check));
        all.push_back(one);
    }
    return all;
}

// Turns positions in data.kinds into names, keeping their order: {2, 0} gives the third kind's
// name, then the first's. The lookup is unchecked, so each position must be below
// data.kinds.size().
json_document kind_list(const sweep_data &data, const std::vector<std::size_t> &kinds)
{
    json_document list = json_document::array();
    for (const std::size_t kind : kinds) {
        list.push_back(data.kinds[kind].name);
    }
    return list;
}

json_document conclusions(const sweep_data &data, const analysis &result)
{
    // Must come out as an object, because the two lists of kinds are then set on it by name.
    json_document ceiling = json(result.ceiling);
    ceiling["unmeasured"] = kind_list(data, result.ceiling_unmeasured);
    ceiling["excused_by_model"] = kind_list(data, result.ceiling_excused);
    return {{"ceiling", ceiling},
            {"reader_first_over_mutex", json(result.reader_first_over_mutex)},
            {"one_word_over_no_guard_one_reader", json(result.one_word_one_reader)},
            {"one_word_over_no_guard_most_readers", json(result.one_word_most_readers)},
            {"seqlock_over_no_guard_one_reader", json(result.seqlock_one_reader)},
            {"seqlock_over_no_guard_most_readers", json(result.seqlock_most_readers)},
            {"no_guard_over_bare_loop", json(result.no_guard_over_bare)}};
}

// Each point's conclusion, by the workload's rule.
json_document point_answers(const sweep_data &data, const sweep_model &model)
{
    json_document all = json_document::array();
    // Counts by position because model.points and data.points run in parallel: answer 3 belongs to
    // point 3. The model may not hold more answers than the data has points, or the lookup below
    // reads past the end.
    for (std::size_t point = 0; point < model.points.size(); ++point) {
        const mix_point &at = data.points[point];
        json_document one = {{"hold_ns", at.hold_ns},
                             {"writes_per_s", at.writes_per_second},
                             {"bytes", at.bytes},
                             {"readers", at.readers}};
        one.update(json(model.points[point]));
        all.push_back(one);
    }
    return all;
}

} // namespace

// The data, analysis and model must come from the same sweep, since rows and conclusions refer to
// kinds, holds and points by their position in data.
bool write_json(const sweep_data &data, const analysis &result, const sweep_model &model, const model_machine &costs,
                const sweep_settings &settings, const char *machine)
{
    // The whole document is built in memory before any of it is written. Window length,
    // repetitions and processors are taken from data, as what the sweep ran with; the seed and the
    // retries are held only in settings.
    const json_document all = {{"machine", machine},
                               {"seed", settings.seed},
                               {"window_ns", data.window_ns},
                               {"repetitions", data.repetitions},
                               {"retries", settings.retries},
                               {"processors", data.processors},
                               {"writers", data.writers},
                               {"too_busy", result.too_busy},
                               {"holds", holds(result)},
                               {"bare_reads_per_s", bare(data)},
                               {"windows", windows(data)},
                               {"rows", rows(data, model)},
                               {"mixed_windows", mixed_windows(data)},
                               {"mixed_rows", mixed_rows(data, model)},
                               {"conclusions", conclusions(data, result)},
                               {"point_answers", point_answers(data, model)},
                               {"model_costs", json(costs)},
                               {"model", {{"rows_checked", model.checked}, {"rows_within", model.within}}}};
    // The result is write_document's own, so a caller learns of a failed write only by checking
    // it. settings.out is null unless set, and is passed on as it is.
    return write_document(all, settings.out);
}
