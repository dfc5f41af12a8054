// A workload's text on stdout: the heading with the machine's costs, the
// kinds ranked with the model's prediction beside each, and the answer
// with what it left out; the answer's own lines are
// workload_answer_text.cpp's.

#include "companions/crossover/show/workload_text.hpp"

#include "common/units.hpp"
#include "companions/crossover/show/figure_text.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The workload's hold as calibrated, against the one asked: where they are
// far apart, every figure is of the hold measured.
void print_calibrated(int *error, const sweep_data &data)
{
    // A hold of 0 is the sum alone, which calibrate skips and leaves with no measure. Without this
    // return such a workload would be told that its hold was not measured. Only the first point is
    // looked at, as new_workload makes just one.
    if (data.points.empty() || data.points.front().hold_ns <= 0) {
        return;
    }
    const mix_point &point = data.points.front();
    const figure asked{static_cast<double>(point.hold_ns), true};
    const std::optional<bool> within = hold_within(point.hold_ns, point.calibrated_hold_ns);
    // This has to return before the lines below, which read the calibrated hold and would
    // otherwise dereference an empty optional.
    if (!within.has_value()) {
        notewrite(error, std::printf("The hold was not measured.\n\n"));
        return;
    }
    const figure measured{*point.calibrated_hold_ns, true};
    // Signed, in percent of the hold asked, which is above 0 here. Asked 1000 ns and measured 1250
    // gives 25, printed as "25 % longer"; measured 800 gives -20, printed as "20 % shorter", the
    // sign dropped by fabs and carried by the word.
    const double off = 100.0 * (measured.value - asked.value) / asked.value;
    if (*within) {
        // The tolerance is a fraction, hence the 100. The texts that duration returns are
        // temporaries; they live until the full expression ends, so their data() pointers are
        // still good while printf reads them.
        notewrite(error, std::printf("The hold, calibrated under no guard with one reader, measured %s, within\n"
                                     "%.0f %% of the %s asked.\n\n",
                                     duration(measured).text.data(), 100 * workload_hold_tolerance,
                                     duration(asked).text.data()));
        return;
    }
    notewrite(error, std::printf("The hold, calibrated under no guard with one reader, measured %s, %.0f %%\n"
                                 "%s than the %s asked: every figure below is of the hold measured.\n\n",
                                 duration(measured).text.data(), std::fabs(off), off > 0 ? "longer" : "shorter",
                                 duration(asked).text.data()));
}

// "2 us after it": a reader's work between its reads, outside the hold.
std::string between_text(std::int64_t between_ns)
{
    // Copied into a string because the text that duration returns is gone once this statement
    // ends; a pointer into it would dangle.
    return std::string(duration(figure{static_cast<double>(between_ns), true}).text.data()) + " after it";
}

void print_heading(int *error, const judgement &judged, const sweep_data &data, const sweep_settings &settings,
                   const char *machine)
{
    const workload_model &at = judged.at;
    // Optional parts are printed as empty strings so that one format serves every workload. One
    // reader with a hold of 0, no work between reads and no writes gives "1 reader, the sum alone
    // inside each read, 0 writes a second,". The window's length is divided as an integer, so a
    // part of a millisecond is dropped: 2,500,000 ns prints as 2 ms.
    notewrite(error, std::printf("Which guard for this workload; %s.\n"
                                 "%ld %s, %s inside each read%s%s, %ld writes a second%s%s,\n"
                                 "a record of %ld bytes.\n"
                                 "Seed %" PRIu64 ". Each figure is the median of the unmarked windows of %lld ms,\n"
                                 "one a repetition of %ld; each repetition ran every kind once, in an order\n"
                                 "shuffled afresh.\n\n",
                                 machine, at.readers, at.readers == 1 ? "reader" : "readers",
                                 at.hold_ns == 0 ? "the sum alone"
                                                 : duration(figure{static_cast<double>(at.hold_ns), true}).text.data(),
                                 at.between_ns > 0 ? " and " : "",
                                 at.between_ns > 0 ? between_text(at.between_ns).c_str() : "", at.writes,
                                 at.writes > 0 ? " by " : "", at.writes > 0 ? writers_text(at.writers).text.data() : "",
                                 at.bytes, settings.seed, static_cast<long long>(data.window_ns / ns_per_ms),
                                 data.repetitions));
    print_calibrated(error, data);
    const model_costs_type &costs = judged.costs;
    // The arguments follow the order of the sentences, which is not the order of the same costs in
    // the JSON. All are plain character pointers, so the compiler cannot notice two that are
    // swapped: move a clause and its argument together.
    notewrite(error, std::printf("The machine, each a median. Measured first: a cache line moves from one\n"
                                 "processor to another in %s; an atomic read-modify-write takes %s,\n"
                                 "a full barrier %s, a read of the record %s; a sleeping thread woken\n"
                                 "on another runs again in %s. The readers' shared word,\n"
                                 "changed on the way into each read and out with the hold between, played\n"
                                 "once the hold is calibrated: %s a read for them all together with\n"
                                 "compare-exchanges, %s with fetch-adds. The readers' own loop around a\n"
                                 "read, from the bare loop run beside the kinds: %s. From these the model\n"
                                 "predicts each kind's reads a second.\n\n",
                                 duration(costs.transfer_ns).text.data(), duration(costs.atomic_ns).text.data(),
                                 duration(costs.barrier_ns).text.data(), duration(costs.read_ns).text.data(),
                                 duration(costs.wake_ns).text.data(), duration(costs.exchange_ns).text.data(),
                                 duration(costs.add_ns).text.data(), duration(costs.loop_ns).text.data()));
}

bool in_list(const std::vector<std::string> &list, const char *name)
{
    // Compares the characters, since each element is a std::string; name need not be the same
    // pointer.
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The unmeasured kind's entry in the answer, or none.
const unmeasured_kind *unmeasured_of(const workload_answer &result, std::size_t kind)
{
    const auto found = std::find_if(result.unmeasured.begin(), result.unmeasured.end(),
                                    [kind](const unmeasured_kind &each) { return each.kind == kind; });
    // The pointer is into result.unmeasured, so it is good only while that vector lives unchanged.
    // Null means the kind has no entry there.
    return found == result.unmeasured.end() ? nullptr : &*found;
}

// The table's order: the ranking, the kinds left in with no rate, the rest
// in the kinds' order, the control last.
std::vector<std::size_t> table_order(const judgement &judged)
{
    // A copy, as the other kinds are appended to it. With five kinds, a ranking of {2, 0}, kind 3
    // unmeasured and kind 4 the control, the order comes out as 2, 0, 3, 1, 4.
    std::vector<std::size_t> order = judged.result.ranking;
    for (const unmeasured_kind &each : judged.result.unmeasured) {
        order.push_back(each.kind);
    }
    // One past the last index stands for no control found, which the check after the loop relies
    // on.
    std::size_t control = judged.kinds.size();
    for (std::size_t kind = 0; kind < judged.kinds.size(); ++kind) {
        // The control is held back and not looked up in order, so it must be in neither the
        // ranking nor the unmeasured list, or it would have two lines in the table.
        if (judged.kinds[kind].for_answer.info.control) {
            control = kind;
        } else if (std::find(order.begin(), order.end(), kind) == order.end()) {
            // Reached by the kinds in neither list, such as those a constraint left out; the
            // search keeps a kind already placed from being listed again.
            order.push_back(kind);
        }
    }
    if (control < judged.kinds.size()) {
        order.push_back(control);
    }
    return order;
}

// What the table's last column says of a kind: the control, what left it
// out, and why its figures are few, missing or far from the model's.
std::string kind_note(const judgement &judged, std::size_t kind)
{
    const judged_kind &judged_one = judged.kinds[kind];
    const measured_kind &each = judged_one.for_answer;
    // Starts from the constraints that left the kind out, and is empty for a kind still in. The
    // control gets its label in their place.
    std::string note = each.info.control ? "the control" : leavers(judged.result, each.info.name);
    // Puts a remark in front of those already there, so the last call below stands first in the
    // column. With the note "a", lead("b") and then lead("c") give "c; b; a". The separator is
    // added only where there is something to separate.
    const auto lead = [&note](std::string first) {
        first += note.empty() ? "" : "; ";
        first += note;
        note = std::move(first);
    };
    // With so few writes the 99th percentile is simply the longest wait. The known test keeps the
    // remark off a kind that has no such figure at all.
    if (each.wait_p99_ns.known && each.wait_writes < few_waits) {
        lead("99th percentile the longest");
    }
    // A kind that starving left out already has that from leavers; this adds the remark for one
    // that starves the writer without being left out for it.
    if (each.starves && !in_list(judged.result.left.starves, each.info.name)) {
        lead("starves the writer");
    }
    if (judged_one.mixed.status != point_status::ran) {
        lead(status_text(judged_one.mixed.status));
    }
    // The two texts separate a kind the model shows could not have won from one that might have,
    // which is what can leave the answer too busy.
    if (const unmeasured_kind *unmeasured = unmeasured_of(judged.result, kind)) {
        lead(unmeasured->excused == excuse::model ? "unmeasured; excused by the model" : "unmeasured");
    }
    // Added last and so read first: the measured rate is far from the predicted one, and the term
    // named is the one the model got most wrong.
    if (judged_one.check.miss) {
        lead(std::string("miss: ") + term_name(judged_one.check.wrong));
    }
    return note;
}

// One kind's line of the table, its rank where it has one.
void print_kind(int *error, long repetitions, const judgement &judged, std::size_t kind)
{
    const judged_kind &judged_one = judged.kinds[kind];
    const measured_kind &each = judged_one.for_answer;
    const mix_row &row = judged_one.mixed;
    // Zero-filled, so a kind with no place prints as an empty string and the columns stay aligned.
    // Places count from 0: place 0 prints as "1.".
    std::array<char, 24> rank{};
    if (judged_one.place.has_value()) {
        static_cast<void>(std::snprintf(rank.data(), rank.size(), "%zu.", *judged_one.place + 1));
    }
    const std::string note = kind_note(judged, kind);
    // Room for two figure texts and the slash between them.
    std::array<char, 2 * sizeof(figure_text) + 1> writes{};
    // Written first with the planned figure alone, which is what remains where it is unknown.
    // Where it is known, the next step overwrites it with both: 180 done of 200 planned gives
    // "180/200".
    static_cast<void>(
        std::snprintf(writes.data(), writes.size(), "%s", shown(row.planned, figure_style::whole).text.data()));
    if (row.planned.known) {
        static_cast<void>(std::snprintf(writes.data(), writes.size(), "%s/%s",
                                        shown(row.done, figure_style::whole).text.data(),
                                        shown(row.planned, figure_style::whole).text.data()));
    }
    // The count is marked known only where the 99th percentile is, so a kind with no waits shows
    // an unknown figure here and not a count of 0.
    const figure_text of =
        shown(figure{static_cast<double>(each.wait_writes), each.wait_p99_ns.known}, figure_style::whole);
    std::array<char, 16> marked{};
    static_cast<void>(std::snprintf(marked.data(), marked.size(), "%ld/%ld", row.marked, repetitions));
    // The widths must match those of the heading line in print_table, column for column, or the
    // figures drift from their titles.
    notewrite(error, std::printf("%-3s %-18s %9s %9s %9s %9s %6s %9s %9s %6s %11s %6s %6s  %s\n", rank.data(),
                                 each.info.name, shown(each.median, figure_style::three_figures).text.data(),
                                 shown(each.least, figure_style::three_figures).text.data(),
                                 shown(each.greatest, figure_style::three_figures).text.data(),
                                 shown(judged_one.predicted.rate, figure_style::three_figures).text.data(),
                                 shown(judged_one.check.ratio, figure_style::hundredths).text.data(),
                                 duration(each.wait_p99_ns).text.data(), duration(each.wait_longest_ns).text.data(),
                                 of.text.data(), writes.data(),
                                 shown(each.writer_share, figure_style::thousandths).text.data(), marked.data(),
                                 note.c_str()));
}

void print_table(int *error, const judgement &judged, long repetitions)
{
    // The bounds of a miss are printed from miss_factor: a factor of 2 would read "0.5 to 2". The
    // "below 100" is written out in the text, whereas kind_note tests few_waits, so a change to
    // that constant has to be made here too.
    notewrite(error, std::printf("Ranked by reads a second, among the kinds the constraints leave in. least,\n"
                                 "greatest: of the repetitions. model: the reads a second predicted; ratio:\n"
                                 "measured over predicted, a miss outside %.1f to %.0f, with the term it got most\n"
                                 "wrong. wait: the writer's, from when a write was due to when it was made, its\n"
                                 "99th percentile and longest, every unmarked window's writes pooled, and how\n"
                                 "many writes they rest on; below 100 the 99th percentile is the longest.\n"
                                 "writes: made of planned, a window's median. cpu: the writer's processor time\n"
                                 "over the window.\n"
                                 "%-3s %-18s %9s %9s %9s %9s %6s %9s %9s %6s %11s %6s %6s  %s\n",
                                 1 / miss_factor, miss_factor, "", "kind", "reads/s", "least", "greatest", "model",
                                 "ratio", "wait 99th", "longest", "of", "writes", "cpu", "marked", ""));
    // Every kind gets a line, also those left out or unmeasured; table_order only decides where it
    // stands.
    for (const std::size_t kind : table_order(judged)) {
        print_kind(error, repetitions, judged, kind);
    }
}

// The names of the unmeasured kinds, those the model excused or the rest.
std::string unmeasured_names(const judgement &judged, bool excused)
{
    std::string text;
    for (const unmeasured_kind &each : judged.result.unmeasured) {
        // Keeps the entries whose excuse agrees with the flag: true takes those the model excused,
        // false all the others. A caller that wants both has to call twice.
        if ((each.excused == excuse::model) == excused) {
            // The name is made a string first, because two character pointers cannot be joined
            // with +.
            text += (text.empty() ? "" : ", ") + std::string(kind_name(judged, each.kind));
        }
    }
    return text;
}

// The kinds that kept no unmarked window, and what excused each that was.
void print_unmeasured(int *error, const judgement &judged)
{
    const workload_answer &result = judged.result;
    if (result.unmeasured.empty()) {
        return;
    }
    std::string names = unmeasured_names(judged, false);
    const std::string excused = unmeasured_names(judged, true);
    // Adds the comma only between two non-empty lists: "a" and "b" give "a, b", while one empty
    // list leaves the other as it is. Both cannot be empty, as the early return has dealt with an
    // empty unmeasured list.
    names += names.empty() || excused.empty() ? excused : ", " + excused;
    notewrite(error, std::printf("Unmeasured, every window marked: %s.\n", names.c_str()));
    // A second pass gives the reason for the excused kinds alone; the rest are named above with
    // nothing more to say of them.
    for (const unmeasured_kind &each : result.unmeasured) {
        if (each.excused != excuse::model) {
            continue;
        }
        // An excuse from the model is a comparison with the leader, so ranking[0] has to exist
        // wherever a kind is excused this way.
        notewrite(error, std::printf("  %s could not have won, by the model: at %.0f times its prediction, %s reads\n"
                                     "  a second, it is below %s's least of %s.\n",
                                     kind_name(judged, each.kind), miss_factor,
                                     shown(each.most_rate, figure_style::three_figures).text.data(),
                                     kind_name(judged, result.ranking[0]),
                                     shown(result.best_least, figure_style::three_figures).text.data()));
    }
}

// No answer: which kinds may be the fastest, unmeasured, and why nothing
// says otherwise.
void print_too_busy(int *error, const judgement &judged, const analysis &measured, const sweep_data &data)
{
    const workload_answer &result = judged.result;
    // Only the kinds the model did not excuse: they are the ones that might be faster than the
    // leader and so hold the answer back.
    const std::string names = unmeasured_names(judged, false);
    // Counts the grid's windows and the points' windows, retries included, since run_attempt keeps
    // each one. The bare loop's are kept apart and are not counted.
    const std::size_t windows = data.windows.size() + data.mixed.size();
    // With no kind ranked there is no leader to compare with, and ranking[0] below would read past
    // the end of an empty vector.
    if (result.ranking.empty()) {
        notewrite(error, std::printf("Answer: too busy to answer. No kind left in kept an unmarked window: %ld of\n"
                                     "%zu windows were marked.\n",
                                     measured.marked_windows, windows));
        return;
    }
    notewrite(error,
              std::printf("Answer: too busy to answer. The model cannot say that these, unmeasured, read\n"
                          "slower than %s, and a marked window only understates a rate:\n"
                          "  %s.\n"
                          "%ld of %zu windows were marked.\n",
                          kind_name(judged, result.ranking[0]), names.c_str(), measured.marked_windows, windows));
}

void print_answer(int *error, const judgement &judged, const analysis &measured, const sweep_data &data,
                  const sweep_settings &settings)
{
    const workload_answer &result = judged.result;
    notewrite(error, std::printf("\n"));
    // Passed through "%s" and not as the format, so a percent sign in the text is printed and not
    // taken for a conversion. An empty text prints nothing.
    notewrite(error, std::printf("%s", left_out_text(result, settings).c_str()));
    notewrite(error, std::printf("%s", writer_text(judged, settings).c_str()));
    // What was left out, starved or unmeasured comes before the answer, so the reader knows which
    // kinds it was chosen from.
    print_unmeasured(error, judged);
    switch (result.result) {
    case answer_outcome::best:
        // Reads picks[0] without a check: a best outcome must come with at least one pick.
        notewrite(error, std::printf("%s%s", pick_text(judged).c_str(), price_text(judged, result.picks[0]).c_str()));
        break;
    case answer_outcome::tie:
        // The tie is stated once, then each pick's price follows under its own name, since the
        // prices are what is left to choose by.
        notewrite(error, std::printf("%s", pick_text(judged).c_str()));
        for (const kind_pick &each : result.picks) {
            notewrite(error, std::printf("%s:\n%s", kind_name(judged, each.kind), price_text(judged, each).c_str()));
        }
        break;
    case answer_outcome::no_kind:
        notewrite(error, std::printf("Answer: none. The constraints leave no kind in.\n"));
        break;
    case answer_outcome::too_busy:
        print_too_busy(error, judged, measured, data);
        break;
    // Adds no answer line; print_nothing_to_judge has the text for that case.
    case answer_outcome::nothing_to_judge:
        break;
    }
}

} // namespace

bool print_workload(const sweep_data &data, const analysis &result, const judgement &judged,
                    const sweep_settings &settings, const char *machine)
{
    // One error is shared by every printer below and handed to finishoutput after the last write,
    // so a failed write does not stop the later ones but still decides the result.
    int error = 0;
    print_heading(&error, judged, data, settings, machine);
    print_table(&error, judged, data.repetitions);
    print_answer(&error, judged, result, data, settings);
    // The run can have been too busy although the answer stands, and then this line warns of it.
    // Where the answer itself is too busy, print_too_busy has already given the same counts.
    if (result.too_busy && judged.result.result != answer_outcome::too_busy) {
        notewrite(&error, std::printf("\nThe machine was too busy: %ld of %zu windows were marked.\n",
                                      result.marked_windows, data.windows.size() + data.mixed.size()));
    }
    return finishoutput(error);
}

bool print_nothing_to_judge(const char *machine, long writers)
{
    int error = 0;
    // Needs no sweep data or judgement, only the machine's text and the number of writers, which
    // picks "each writer" for two or more and "a writer" otherwise.
    notewrite(&error, std::printf("Which guard for this workload; %s.\n"
                                  "Nothing to judge: one reader, and no processor for %s beside it, reads\n"
                                  "alone under every guard.\n",
                                  machine, writers > 1 ? "each writer" : "a writer"));
    return finishoutput(error);
}
