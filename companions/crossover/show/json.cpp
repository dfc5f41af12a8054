#include "companions/crossover/show/json.hpp"

#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/show/figuretext.hpp"
#include "src/lib/report.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Members in the order they are set: a reader of the file finds the
// settings first and the conclusions last.
using document = nlohmann::ordered_json;

// A figure as JSON has it: null when unknown, never nan or inf.
document json(figure value)
{
    if (value.known && std::isfinite(value.value)) {
        return value.value;
    }
    return nullptr;
}

document json(const std::optional<bool> &value)
{
    if (!value.has_value()) {
        return nullptr;
    }
    return *value;
}

document json(const range &value)
{
    return {{"least", json(value.least)}, {"greatest", json(value.greatest)}, {"repetitions", value.from}};
}

document json(const modelterms &terms)
{
    return {{"transfer", terms.transferns},
            {"hold", terms.holdns},
            {"writer", terms.writerns},
            {"copy", terms.copyns},
            {"retry", terms.retryns}};
}

// A row's prediction and how far it was, as members to add to the row.
document json(const prediction &predicted, const modelcheck &check)
{
    return {{"predicted_reads_per_s", json(predicted.rate)},
            {"predicted_terms_ns", predicted.rate.known ? json(predicted.terms) : document(nullptr)},
            {"ratio", json(check.ratio)},
            {"miss", check.miss},
            {"wrong_term", check.miss ? document(termname(check.wrong)) : document(nullptr)}};
}

// What the model measured of the machine.
document json(const modelmachine &machine)
{
    document reads = document::array();
    for (const recordcost &read : machine.reads) {
        reads.push_back({{"bytes", read.bytes}, {"read_ns", json(read.readns)}});
    }
    document played = document::array();
    for (const linecost &line : machine.lines) {
        played.push_back({{"hold_ns", line.holdns},
                          {"readers", line.readers},
                          {"exchange_ns", json(line.exchangens)},
                          {"add_ns", json(line.addns)}});
    }
    return {{"transfer_ns", json(machine.transferns)},
            {"atomic_ns", json(machine.atomicns)},
            {"barrier_ns", json(machine.barrierns)},
            {"loop_ns", json(machine.loopns)},
            {"wake_ns", json(machine.wakens)},
            {"record_reads", reads},
            {"shared_lines", played}};
}

// A window's marks by name.
document marknames(unsigned marks)
{
    document names = document::array();
    if ((marks & stolen) != 0) {
        names.push_back("steal");
    }
    if ((marks & ranshort) != 0) {
        names.push_back("ran short");
    }
    if ((marks & waited) != 0) {
        names.push_back("waited");
    }
    return names;
}

document holds(const analysis &result)
{
    document all = document::array();
    for (const holdlength &length : result.holds) {
        all.push_back({{"nominal_ns", length.nominalns},
                       {"measured_ns", json(length.onereader)},
                       {"measured_ns_most_readers", json(length.mostreaders)},
                       {"within", json(length.within)}});
    }
    return all;
}

document bare(const sweepdata &data)
{
    document all = document::array();
    for (const double rate : data.bare) {
        all.push_back(json(figure{rate, true}));
    }
    return all;
}

// One figure of every reader of a window.
template <class Field> document eachreader(const window &win, Field field)
{
    document all = document::array();
    for (const readerwindow &reader : win.readers) {
        all.push_back(field(reader));
    }
    return all;
}

// What every window and row names of its case: a case of the grid has no
// writes and the pair's 8 bytes, and one past it the sum alone.
struct caseof {
    std::int64_t holdns = 0;
    long writespersecond = 0;
    long bytes = 8;
    long readers = 1;
};

caseof gridcase(const sweepdata &data, std::size_t hold, std::size_t count)
{
    return {.holdns = data.holds[hold], .readers = data.readercounts[count]};
}

caseof pointcase(const mixpoint &point)
{
    return {.holdns = point.holdns,
            .writespersecond = point.writespersecond,
            .bytes = point.bytes,
            .readers = point.readers};
}

document json(const sweepdata &data, std::size_t kind, const caseof &at)
{
    return {{"kind", data.kinds[kind].name},
            {"hold_ns", at.holdns},
            {"writes_per_s", at.writespersecond},
            {"bytes", at.bytes},
            {"readers", at.readers}};
}

// A window: its case, then its steal, marks and readers' figures.
document json(const sweepdata &data, const window &win, const caseof &at, unsigned marks)
{
    document steal = nullptr;
    if (win.stealns != unknownsteal) {
        steal = win.stealns;
    }
    document all = {{"repetition", win.repetition}, {"attempt", win.attempt}};
    all.update(json(data, win.kind, at));
    all.update(document{{"steal_ns", steal},
                        {"marks", marknames(marks)},
                        {"reads", eachreader(win, [](const readerwindow &r) { return r.reads; })},
                        {"cpu_ns", eachreader(win, [](const readerwindow &r) { return r.cpuns; })},
                        {"involuntary", eachreader(win, [](const readerwindow &r) { return r.involuntary; })},
                        {"wait_ns", eachreader(win, [](const readerwindow &r) {
                             return r.wait_ns == unknown_wait ? document(nullptr) : document(r.wait_ns);
                         })}});
    return all;
}

document windows(const sweepdata &data)
{
    document all = document::array();
    for (const window &win : data.windows) {
        all.push_back(json(data, win, gridcase(data, win.hold, win.count), marksof(data, win)));
    }
    return all;
}

document rows(const sweepdata &data, const sweepmodel &model)
{
    document all = document::array();
    for (const judged_row &each : model.rows) {
        const row &r = each.figures;
        document one = json(data, r.kind, gridcase(data, r.hold, r.count));
        one.update(document{{"reads_per_s", json(r.rate)},
                            {"least", json(r.least)},
                            {"greatest", json(r.greatest)},
                            {"efficiency", json(r.efficiency)},
                            {"vs_no_guard", json(r.vsnone)},
                            {"most_one_reader", json(r.most)},
                            {"fewest_one_reader", json(r.fewest)},
                            {"marked", r.marked}});
        one.update(json(each.predicted, each.check));
        all.push_back(one);
    }
    return all;
}

// The windows past the grid, each with its readers' retries and torn reads
// and, at a point with writes, its writer's figures.
document mixedwindows(const sweepdata &data)
{
    document all = document::array();
    for (const window &win : data.mixed) {
        const mixpoint &point = data.points[win.point];
        document one = json(data, win, pointcase(point), marksof(data, win));
        one["retries"] = eachreader(win, [](const readerwindow &r) { return r.retries; });
        one["torn"] = eachreader(win, [](const readerwindow &r) { return r.torn; });
        one["writer"] = nullptr;
        if (point.writespersecond > 0) {
            one["writer"] = {
                {"planned", win.writer.planned},
                {"done", win.writer.done},
                {"wait_median_ns", win.writer.medianns},
                {"wait_p99_ns", win.writer.p99ns},
                {"wait_longest_ns", win.writer.longestns},
                {"peak_waiting", win.writer.peakwaiting},
                {"cpu_ns", win.writer.cpuns},
                {"wait_ns", win.writer.wait_ns == unknown_wait ? document(nullptr) : document(win.writer.wait_ns)}};
        }
        all.push_back(one);
    }
    return all;
}

document mixedrows(const sweepdata &data, const sweepmodel &model)
{
    document all = document::array();
    for (const judged_mixrow &each : model.mixed) {
        const mixrow &r = each.figures;
        document one = json(data, r.kind, pointcase(data.points[r.point]));
        one.update(document{{"status", statustext(r.status)},
                            {"reads_per_s", json(r.rate)},
                            {"least", json(r.least)},
                            {"greatest", json(r.greatest)},
                            {"vs_no_guard", json(r.vsnone)},
                            {"writes_planned", json(r.planned)},
                            {"writes_done", json(r.done)},
                            {"writes_short", json(r.shortfall)},
                            {"starves", r.starves},
                            {"wait_writes", r.wait_writes},
                            {"wait_median_ns", json(r.waitmedianns)},
                            {"wait_p99_ns", json(r.waitp99ns)},
                            {"wait_longest_ns", json(r.waitlongestns)},
                            {"retries_per_read", json(r.retriesperread)},
                            {"peak_waiting", json(r.peakwaiting)},
                            {"writer_cpu", json(r.writercpu)},
                            {"torn", r.torn},
                            {"marked", r.marked}});
        one.update(json(each.predicted, each.check));
        all.push_back(one);
    }
    return all;
}

document kind_list(const sweepdata &data, const std::vector<std::size_t> &kinds)
{
    document list = document::array();
    for (const std::size_t kind : kinds) {
        list.push_back(data.kinds[kind].name);
    }
    return list;
}

document conclusions(const sweepdata &data, const analysis &result)
{
    document ceiling = json(result.ceiling);
    ceiling["unmeasured"] = kind_list(data, result.ceiling_unmeasured);
    ceiling["excused_by_model"] = kind_list(data, result.ceiling_excused);
    return {{"ceiling", ceiling},
            {"reader_first_over_mutex", json(result.readerfirstovermutex)},
            {"one_word_over_no_guard_one_reader", json(result.onewordonereader)},
            {"one_word_over_no_guard_most_readers", json(result.onewordmostreaders)},
            {"seqlock_over_no_guard_one_reader", json(result.seqlockonereader)},
            {"seqlock_over_no_guard_most_readers", json(result.seqlockmostreaders)},
            {"no_guard_over_bare_loop", json(result.noguardoverbare)}};
}

// A value as the library writes it; a byte that is not UTF-8, as a machine's
// name might hold, becomes U+FFFD rather than an exception.
std::string text(const document &value)
{
    return value.dump(-1, ' ', false, document::error_handler_t::replace);
}

// The document with each member of the top on a line of its own, and each
// window, row or hold on one of its own within its list: a file that a
// person can read and a diff can compare, every value written by the library.
std::string lines(const document &all)
{
    std::string out = "{";
    const char *between = "\n";
    for (const auto &member : all.items()) {
        out += between;
        out += text(member.key());
        out += ": ";
        between = ",\n";
        const document &value = member.value();
        if (!value.is_structured() || value.empty() || (value.is_array() && !value.front().is_object())) {
            out += text(value);
            continue;
        }
        out += value.is_array() ? "[" : "{";
        const char *inside = "\n";
        for (const auto &item : value.items()) {
            out += inside;
            inside = ",\n";
            if (value.is_object()) {
                out += text(item.key());
                out += ": ";
            }
            out += text(item.value());
        }
        out += value.is_array() ? "\n]" : "\n}";
    }
    out += "\n}\n";
    return out;
}

// Flushes and closes the file; the first failure of its write, or 0.
int finishfile(FILE *out, int error)
{
    if (error == 0 && std::fflush(out) != 0) {
        error = errno;
    }
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// The document to path, one window or row to a line; false, reported,
// where the file could not be written.
bool writedocument(const document &all, const char *path)
{
    const std::string written = lines(all);
    FILE *out = std::fopen(path, "we");
    if (out == nullptr) {
        reporterror(path, errno);
        return false;
    }
    errno = 0;
    int error = 0;
    if (std::fwrite(written.data(), 1, written.size(), out) != written.size()) {
        error = errno != 0 ? errno : EIO;
    }
    error = finishfile(out, error);
    if (error != 0) {
        reporterror(path, error);
        return false;
    }
    return true;
}

const char *outcomename(outcome result)
{
    switch (result) {
    case outcome::best:
        break;
    case outcome::tie:
        return "tie";
    case outcome::nokind:
        return "none";
    case outcome::toobusy:
        return "too busy";
    case outcome::nothingtojudge:
        return "nothing to judge";
    }
    return "best";
}

document namelist(const std::vector<std::string> &each)
{
    document list = document::array();
    for (const std::string &name : each) {
        list.push_back(name);
    }
    return list;
}

document workloadkinds(const judgement &judged)
{
    document kinds = document::array();
    for (const judged_kind &judged_one : judged.kinds) {
        const measured &each = judged_one.for_answer;
        const mixrow &row = judged_one.mixed;
        kinds.push_back({{"kind", each.info.name},
                         {"status", statustext(row.status)},
                         {"control", each.info.control},
                         {"reads_per_s", json(each.median)},
                         {"least", json(each.least)},
                         {"greatest", json(each.greatest)},
                         {"wait_p99_ns", json(each.waitp99ns)},
                         {"wait_longest_ns", json(each.waitlongestns)},
                         {"wait_writes", each.wait_writes},
                         {"writes_planned", json(row.planned)},
                         {"writes_done", json(row.done)},
                         {"writes_short", json(each.shortfall)},
                         {"starves", each.starves},
                         {"writer_cpu", json(each.writershare)},
                         {"marked", row.marked}});
        kinds.back().update(json(judged_one.predicted, judged_one.check));
    }
    return kinds;
}

document json(const judgement &judged)
{
    const answer &result = judged.result;
    document picks = document::array();
    for (const pick &each : result.picks) {
        picks.push_back({{"kind", kind_name(judged, each.kind)},
                         {"reason", each.reason.has_value() ? document(termname(*each.reason)) : document(nullptr)},
                         {"lost_percent", json(each.cost.lostpercent)},
                         {"wait_p99_ns", json(each.cost.waitp99ns)},
                         {"wait_longest_ns", json(each.cost.waitlongestns)},
                         {"writer_cpu", json(each.cost.writershare)}});
    }
    document ranking = document::array();
    for (const std::size_t kind : result.ranking) {
        ranking.push_back(kind_name(judged, kind));
    }
    // Each unmeasured kind, and the rule that excused it, null for none.
    document unmeasured = document::array();
    for (const unmeasured_kind &each : result.unmeasured) {
        unmeasured.push_back({{"kind", kind_name(judged, each.kind)},
                              {"excused_by", each.excused == excuse::model ? document("model") : document(nullptr)},
                              {"most_reads_per_s", json(each.most_rate)}});
    }
    document starving = document::array();
    for (const std::size_t kind : result.starving) {
        const measured &each = judged.kinds[kind].for_answer;
        starving.push_back({{"kind", each.info.name},
                            {"writes_short", json(each.shortfall)},
                            {"wait_longest_ns", json(each.waitlongestns)}});
    }
    return {{"outcome", outcomename(result.result)},
            {"picks", picks},
            {"starving", starving},
            {"no_guard_keeps_rate", !result.control_starves},
            {"no_guard_keeps_max_wait", !result.control_waits_too_long},
            {"max_wait_judged_on_writes",
             result.fewest_judged_waits.has_value() ? document(*result.fewest_judged_waits) : document(nullptr)},
            {"ranking", ranking},
            {"unmeasured", unmeasured},
            {"best_least", json(result.best_least)},
            {"left_out",
             {{"max_wait", namelist(result.left.waitstoolong)},
              {"no_retry", namelist(result.left.retries)},
              {"no_copy", namelist(result.left.copies)},
              {"bytes", namelist(result.left.doesnotfit)},
              {"starving", namelist(result.left.starves)}}}};
}

// Each point's conclusion, by the workload's rule.
document point_answers(const sweepdata &data, const sweepmodel &model)
{
    document all = document::array();
    for (std::size_t point = 0; point < model.points.size(); ++point) {
        const mixpoint &at = data.points[point];
        document one = {
            {"hold_ns", at.holdns}, {"writes_per_s", at.writespersecond}, {"bytes", at.bytes}, {"readers", at.readers}};
        one.update(json(model.points[point]));
        all.push_back(one);
    }
    return all;
}

} // namespace

bool writejson(const sweepdata &data, const analysis &result, const sweepmodel &model, const modelmachine &costs,
               const Settings &settings, const char *machine)
{
    const document all = {{"machine", machine},
                          {"seed", settings.seed},
                          {"window_ns", data.windowns},
                          {"repetitions", data.repetitions},
                          {"retries", settings.retries},
                          {"processors", data.processors},
                          {"writers", data.writers},
                          {"too_busy", result.toobusy},
                          {"holds", holds(result)},
                          {"bare_reads_per_s", bare(data)},
                          {"windows", windows(data)},
                          {"rows", rows(data, model)},
                          {"mixed_windows", mixedwindows(data)},
                          {"mixed_rows", mixedrows(data, model)},
                          {"conclusions", conclusions(data, result)},
                          {"point_answers", point_answers(data, model)},
                          {"model_costs", json(costs)},
                          {"model", {{"rows_checked", model.checked}, {"rows_within", model.within}}}};
    return writedocument(all, settings.out);
}

nlohmann::ordered_json workload_document(const sweepdata &data, const analysis &result, const judgement &judged,
                                         const Settings &settings, const char *machine)
{
    const workload &at = judged.at;
    const modelcosts &costs = judged.costs;
    const mixpoint point = data.points.empty() ? mixpoint{} : data.points.front();
    const std::optional<bool> within = holdwithin(at.holdns, point.calibratedholdns);
    return {{"machine", machine},
            {"seed", settings.seed},
            {"window_ns", data.windowns},
            {"repetitions", data.repetitions},
            {"retries", settings.retries},
            {"processors", data.processors},
            {"too_busy", result.toobusy},
            {"workload",
             {{"hold_ns", at.holdns},
              {"hold_measured_ns",
               point.calibratedholdns.has_value() ? document(*point.calibratedholdns) : document(nullptr)},
              {"hold_within", within.has_value() ? document(*within) : document(nullptr)},
              {"readers", at.readers},
              {"writes_per_s", at.writes},
              {"writers", at.writers},
              {"bytes", at.bytes},
              {"max_wait_ns", settings.maxwaitns.has_value() ? document(*settings.maxwaitns) : document(nullptr)},
              {"no_retry", settings.noretry},
              {"no_copy", settings.nocopy},
              {"starving_ok", settings.starving_ok}}},
            {"model_costs",
             {{"transfer_ns", json(costs.transferns)},
              {"atomic_ns", json(costs.atomicns)},
              {"barrier_ns", json(costs.barrierns)},
              {"wake_ns", json(costs.wakens)},
              {"record_read_ns", json(costs.readns)},
              {"loop_ns", json(costs.loopns)},
              {"shared_exchange_ns", json(costs.exchangens)},
              {"shared_add_ns", json(costs.addns)}}},
            {"windows", mixedwindows(data)},
            {"kinds", workloadkinds(judged)},
            {"answer", json(judged)}};
}

bool writeworkloadjson(const sweepdata &data, const analysis &result, const judgement &judged, const Settings &settings,
                       const char *machine)
{
    return writedocument(workload_document(data, result, judged, settings, machine), settings.out);
}
