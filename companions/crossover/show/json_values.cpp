// Each figure, a row's prediction and every window as crossover's JSON
// documents write them.

#include "companions/crossover/show/json_values.hpp"

#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/show/figure_text.hpp"

#include <cmath>

namespace {

// A window's marks by name.
json_document mark_names(unsigned marks)
{
    // Starting from an explicit array makes a window with no marks come out as [] rather than
    // null, which a default json_document would be. The marks are bits tested one by one, so a
    // window can carry several names, in the order of the tests.
    json_document names = json_document::array();
    if ((marks & stolen) != 0) {
        names.push_back("steal");
    }
    if ((marks & ran_short) != 0) {
        names.push_back("ran short");
    }
    if ((marks & waited) != 0) {
        names.push_back("waited");
    }
    return names;
}

// One figure of every reader of a window.
template <class field_type> json_document each_reader(const window_record &win, field_type field)
{
    // The readers' order is kept, so the same index in the reads, cpu_ns and other lists of one
    // window means the same reader.
    json_document all = json_document::array();
    for (const reader_window &reader : win.readers) {
        all.push_back(field(reader));
    }
    return all;
}

} // namespace

json_document json(figure value)
{
    // Both tests are needed: the known flag says nothing of whether the value is finite, and JSON
    // has no number for nan or an infinity.
    if (value.known && std::isfinite(value.value)) {
        return value.value;
    }
    return nullptr;
}

// Three outcomes stay apart in the file: true, false, and null for a question that was not
// settled.
json_document json(const std::optional<bool> &value)
{
    if (!value.has_value()) {
        return nullptr;
    }
    return *value;
}

json_document json(const figure_range &value)
{
    // The library takes a braced list of pairs that each begin with a string as an object, not an
    // array. Each end of the range becomes null on its own if it is unknown.
    return {{"least", json(value.least)}, {"greatest", json(value.greatest)}, {"repetitions", value.from}};
}

json_document json(const model_terms &terms)
{
    // These names carry no unit; the values are nanoseconds, which the caller says in its member's
    // name, predicted_terms_ns.
    return {{"transfer", terms.transfer_ns}, {"hold", terms.hold_ns},   {"writer", terms.writer_ns},
            {"copy", terms.copy_ns},         {"retry", terms.retry_ns}, {"between", terms.between_ns}};
}

json_document json(const prediction &predicted, const model_check &check)
{
    // Terms are written only beside a known rate, and wrong_term only for a miss. Otherwise the
    // members stay, as null, so that every prediction has the same five.
    return {{"predicted_reads_per_s", json(predicted.rate)},
            {"predicted_terms_ns", predicted.rate.known ? json(predicted.terms) : json_document(nullptr)},
            {"ratio", json(check.ratio)},
            {"miss", check.miss},
            {"wrong_term", check.miss ? json_document(term_name(check.wrong)) : json_document(nullptr)}};
}

case_fields grid_fields(const sweep_data &data, std::size_t hold, std::size_t count)
{
    // Here hold and count are positions in the sweep's lists, not a time and a number of readers.
    // Writes and bytes are left at the defaults of case_fields, 0 and 8.
    return {.hold_ns = data.holds[hold], .readers = data.reader_counts[count]};
}

case_fields point_fields(const mix_point &point)
{
    return {.hold_ns = point.hold_ns,
            .writes_per_second = point.writes_per_second,
            .bytes = point.bytes,
            .readers = point.readers};
}

json_document json(const sweep_data &data, std::size_t kind, const case_fields &at)
{
    return {{"kind", data.kinds[kind].name},
            {"hold_ns", at.hold_ns},
            {"writes_per_s", at.writes_per_second},
            {"bytes", at.bytes},
            {"readers", at.readers}};
}

json_document json(const sweep_data &data, const window_record &win, const case_fields &at, unsigned marks)
{
    // The sentinel unknown_steal must not reach the file as if it were a measured time, so it
    // becomes null.
    json_document steal = nullptr;
    if (win.steal_ns != unknown_steal) {
        steal = win.steal_ns;
    }
    json_document all = {{"repetition", win.repetition}, {"attempt", win.attempt}};
    // The order of the updates is the order in the file: update appends members that are new to an
    // ordered document, so repetition and attempt come first, then the case, then the figures.
    all.update(json(data, win.kind, at));
    all.update(json_document{{"steal_ns", steal},
                             {"marks", mark_names(marks)},
                             {"reads", each_reader(win, [](const reader_window &r) { return r.reads; })},
                             {"cpu_ns", each_reader(win, [](const reader_window &r) { return r.cpu_ns; })},
                             {"involuntary", each_reader(win, [](const reader_window &r) { return r.involuntary; })},
                             {"wait_ns", each_reader(win, [](const reader_window &r) {
                                  // Both arms are wrapped because a conditional needs one common
                                  // type for null and a number.
                                  return r.wait_ns == unknown_wait ? json_document(nullptr) : json_document(r.wait_ns);
                              })}});
    return all;
}

json_document mixed_windows(const sweep_data &data)
{
    json_document all = json_document::array();
    for (const window_record &win : data.mixed) {
        // A window holds only the position of its point, so data.points must be the list the
        // windows were run from.
        const mix_point &point = data.points[win.point];
        json_document one = json(data, win, point_fields(point), marks_of(data, win));
        one["retries"] = each_reader(win, [](const reader_window &r) { return r.retries; });
        one["torn"] = each_reader(win, [](const reader_window &r) { return r.torn; });
        // Set to null first so that each window has the member; a point without writes keeps the
        // null instead of showing a row of zeros.
        one["writer"] = nullptr;
        if (point.writes_per_second > 0) {
            one["writer"] = {{"planned", win.writer.planned},
                             {"done", win.writer.done},
                             {"wait_median_ns", win.writer.median_ns},
                             {"wait_p99_ns", win.writer.p99_ns},
                             {"wait_longest_ns", win.writer.longest_ns},
                             {"peak_waiting", win.writer.peak_waiting},
                             {"cpu_ns", win.writer.cpu_ns},
                             {"wait_ns", win.writer.wait_ns == unknown_wait ? json_document(nullptr)
                                                                            : json_document(win.writer.wait_ns)}};
        }
        all.push_back(one);
    }
    return all;
}
