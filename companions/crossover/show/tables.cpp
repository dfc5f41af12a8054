// The tables of a sweep on stdout: the heading, every row at each hold
// with its prediction, the holds as measured, what the sweep shows, the
// machine's model and its misses, the reads beside writes, and what each
// point answers (each point's line is point_line.cpp's).

#include "companions/crossover/show/tables.hpp"

#include "common/units.hpp"
#include "companions/crossover/show/figure_text.hpp"
#include "companions/crossover/show/point_line.hpp"
#include "src/lib/report.hpp"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Why a range over pairs of windows has no figure.
constexpr const char *both_unmarked = "no repetition had both windows unmarked";

// Exactly 1 takes the singular, so a count of 0 would read "0 readers". The %3ld columns of the
// misses in print_machine don't use it: they spell out "readers" even for 1.
const char *reader_word(long count)
{
    return count == 1 ? "reader" : "readers";
}

// A range over the repetitions, "a to b (of n)", or "-" with why.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): what the range is, then why there are none
void print_range(int *error, const char *what, const figure_range &value, figure_style style, const char *why_not)
{
    // The least alone decides whether the range has a figure; the greatest and the count are taken
    // to be filled in whenever it is known. A range without one still gets its line, with the
    // reason in place of the figures.
    if (!value.least.known) {
        notewrite(error, std::printf("%s: - (%s)\n", what, why_not));
        return;
    }
    // shown hands back the text in an object of its own, so the pointer passed to printf is good
    // only while that object lives. Here named locals hold it; elsewhere in these tables a
    // temporary does, which lasts until the whole call has ended.
    const figure_text least = shown(value.least, style);
    const figure_text greatest = shown(value.greatest, style);
    notewrite(error, std::printf("%s: %s to %s, over %ld %s\n", what, least.text.data(), greatest.text.data(),
                                 value.from, value.from == 1 ? "repetition" : "repetitions"));
}

// Sets out the run's conditions, then a legend for the columns that print_hold and print_model
// fill. A column renamed or computed otherwise there needs its sentence here changed as well.
void print_heading(int *error, const sweep_data &data, const sweep_settings &settings, const char *machine)
{
    // The window is kept in nanoseconds and divided down to milliseconds for the text; the cast
    // gives %lld the type it needs whatever integer type the field has.
    notewrite(error, std::printf("Reads of the pair a second under every kind of guard; %s.\n"
                                 "Seed %" PRIu64 ". Each figure is the median of the unmarked windows of %lld ms,\n"
                                 "one a repetition of %ld; each repetition ran every case once, in an order\n"
                                 "shuffled afresh.\n",
                                 machine, settings.seed, static_cast<long long>(data.window_ns / ns_per_ms),
                                 data.repetitions));
    // The limits come from most_wait and miss_factor, so the legend follows when a constant
    // changes. most_wait is a fraction: 0.05 would print as 5 %. The upper end of the ratio has no
    // decimals, so a factor of 2 reads "0.5 to 2", but one of 1.6 would read "0.6 to 2"; a
    // fractional factor needs another format here and in print_machine.
    notewrite(error, std::printf("efficiency: reads/s over N x the same kind's with one reader, 1 when the readers\n"
                                 "do not slow each other, 1/N when they take turns. vs none: over no guard's\n"
                                 "reads/s, the loads alone. one reader: the most and the fewest reads/s of one\n"
                                 "of the N. marked: repetitions left out, every window of the case in them (the\n"
                                 "first and up to %ld retries) one in which a reader or the writer waited to run\n"
                                 "for more than %.0f %% of it or the hypervisor stole time. -: no unmarked window\n"
                                 "to tell.\n"
                                 "model: the reads/s the model of the machine predicts (below); ratio: measured\n"
                                 "over it, a miss outside %.1f to %.0f, with the term the model got most wrong.\n",
                                 settings.retries, most_wait * 100, 1 / miss_factor, miss_factor));
}

// A row's prediction and how far it was: "model ratio [miss: term]".
void print_model(int *error, const prediction &predicted, const model_check &check)
{
    // Ends a line that print_hold or print_mixed has begun, which is why it starts with a space
    // and carries the newline. The term is looked up only for a miss; other rows end after the
    // ratio.
    notewrite(error, std::printf(" %9s %6s%s%s\n", shown(predicted.rate, figure_style::three_figures).text.data(),
                                 shown(check.ratio, figure_style::hundredths).text.data(), check.miss ? "  miss: " : "",
                                 check.miss ? term_name(check.wrong) : ""));
}

// Every row at one hold, by reader count, then kind.
void print_hold(int *error, const sweep_data &data, const sweep_model &model, std::size_t hold)
{
    // The widths repeat those of the row format below, with the last two columns matching
    // print_model's. "marked" is 6 wide because a row prints it as %3ld/%-2ld, 3 + 1 + 2
    // characters. Change a width in one place and the columns drift apart.
    notewrite(error, std::printf("\n%s inside each read\n%-18s %3s %9s %9s %9s %6s %7s %9s %9s %6s %9s %6s\n",
                                 hold_name(data.holds[hold]), "lock", "N", "reads/s", "least", "greatest", "effic",
                                 "vs none", "most", "fewest", "marked", "model", "ratio"));
    // The whole list is scanned again for each hold and nothing is sorted here: the order by
    // reader count and then kind is the order the rows already have. A row's hold, count and kind
    // are indices into the vectors of data, not values.
    for (const judged_row &each : model.rows) {
        const kind_row &r = each.figures;
        if (r.hold == hold) {
            notewrite(error, std::printf(
                                 "%-18s %3ld %9s %9s %9s %6s %7s %9s %9s %3ld/%-2ld", data.kinds[r.kind].name,
                                 data.reader_counts[r.count], shown(r.rate, figure_style::three_figures).text.data(),
                                 shown(r.least, figure_style::three_figures).text.data(),
                                 shown(r.greatest, figure_style::three_figures).text.data(),
                                 shown(r.efficiency, figure_style::hundredths).text.data(),
                                 shown(r.vs_none, figure_style::thousandths).text.data(),
                                 shown(r.most, figure_style::three_figures).text.data(),
                                 shown(r.fewest, figure_style::three_figures).text.data(), r.marked, data.repetitions));
            print_model(error, each.predicted, each.check);
        }
    }
}

// "yes", "no", or "unknown" where no unmarked window measured the hold.
const char *verdict(const std::optional<bool> &within)
{
    // An empty optional must be caught before the dereference below, which would be undefined on
    // it. It also keeps "not measured" apart from "measured and outside the tolerance".
    if (!within.has_value()) {
        return "unknown";
    }
    return *within ? "yes" : "no";
}

// The holds as measured, with one reader and, where there are more, with the most.
void print_hold_lengths(int *error, const analysis &result, long most)
{
    // When the largest reader count is 1, the column for the most readers would repeat the first,
    // so both the heading and the rows leave it out. The two tests of most have to agree, or the
    // rows would not fit their heading.
    if (most == 1) {
        notewrite(error, std::printf("\nThe holds as measured: no guard's time a read at each, less its time with the\n"
                                     "sum alone, in ns, with 1 reader; within %.0f %% of nominal?\n",
                                     hold_tolerance * 100));
    } else {
        notewrite(error,
                  std::printf("\nThe holds as measured: no guard's time a read at each, less its time with the\n"
                              "sum alone, in ns, with 1 reader and with %ld readers; within %.0f %% of nominal?\n",
                              most, hold_tolerance * 100));
    }
    for (const hold_length &length : result.holds) {
        // A nominal hold of 0 is the sum alone, the baseline that is subtracted from the others,
        // so it has no length of its own to compare with a nominal one.
        if (length.nominal_ns == 0) {
            continue;
        }
        const figure_text one = shown(length.one_reader, figure_style::tenths);
        if (most == 1) {
            notewrite(error, std::printf("%8" PRId64 " ns: %9s  %s\n", length.nominal_ns, one.text.data(),
                                         verdict(length.within)));
        } else {
            notewrite(error, std::printf("%8" PRId64 " ns: %9s %9s  %s\n", length.nominal_ns, one.text.data(),
                                         shown(length.most_readers, figure_style::tenths).text.data(),
                                         verdict(length.within)));
        }
    }
}

// Where too many windows were marked to measure by, one plain line that
// says so and what to do.
void print_too_busy(int *error, const sweep_data &data, const analysis &result)
{
    // Prints nothing on a run that was quiet enough. The total counts the windows of the sweep and
    // those beside writes together, as print_sweep_shows does, so that both places give the same
    // share.
    if (result.too_busy) {
        notewrite(error, std::printf("The machine was too busy to measure: %ld of %zu windows marked; run it with "
                                     "fewer other programs, or more --repetitions.\n",
                                     result.marked_windows, data.windows.size() + data.mixed.size()));
    }
}

// A range whose name says how many readers it was read with.
void print_readers_range(int *error, const char *what, long most, const figure_range &value, figure_style style)
{
    // Builds a label such as "seqlock over no guard, sum alone, 8 readers". snprintf cuts a label
    // that is too long instead of running past the array, so a longer text for what needs a larger
    // array to show in full.
    std::array<char, 96> named{};
    static_cast<void>(std::snprintf(named.data(), named.size(), "%s, %ld %s", what, most, reader_word(most)));
    print_range(error, named.data(), value, style, both_unmarked);
}

// Prints ratios between kinds as ranges and not as single medians, so that the spread over the
// repetitions shows. A ratio without a usable repetition comes out of print_range as "-" with the
// reason in both_unmarked, and the other lines are still printed.
void print_sweep_shows(int *error, const sweep_data &data, const analysis &result, long most)
{
    notewrite(error, std::printf("\nWhat the sweep shows, each the least and greatest over the repetitions whose\n"
                                 "windows it is read from were unmarked (%ld of %zu windows marked):\n",
                                 result.marked_windows, data.windows.size() + data.mixed.size()));
    print_range(error, "no guard over a bare loop of the loads, sum alone, 1 reader", result.no_guard_over_bare,
                figure_style::hundredths, both_unmarked);
    print_range(error, "one word over no guard, sum alone, 1 reader", result.one_word_one_reader,
                figure_style::hundredths, both_unmarked);
    // With one reader the most are the one, already shown.
    if (most > 1) {
        print_readers_range(error, "one word over no guard, sum alone", most, result.one_word_most_readers,
                            figure_style::hundredths);
    }
    print_range(error, "seqlock over no guard, sum alone, 1 reader", result.seqlock_one_reader,
                figure_style::hundredths, both_unmarked);
    if (most > 1) {
        print_readers_range(error, "seqlock over no guard, sum alone", most, result.seqlock_most_readers,
                            figure_style::hundredths);
    }
    // Printed even with a single reader, unlike the two ranges above: no one-reader line has shown
    // this ratio yet, and reader_word then gives "1 reader".
    print_readers_range(error, "reader-first over the mutex, 1 us", most, result.reader_first_over_mutex,
                        figure_style::tenths);
}

// One miss of the model, under a heading before the first.
void print_miss(int *error, long *misses, const char *what, const model_check &check)
{
    // The count belongs to the caller, so the misses of the sweep and those beside writes share
    // one heading. The first call sees 0 and prints it, the next sees 1 and does not; with no miss
    // at all the heading does not appear.
    if ((*misses)++ == 0) {
        notewrite(error, std::printf("The misses, with the term the model got most wrong:\n"));
    }
    notewrite(error, std::printf("  %s: %s (%s)\n", what, shown(check.ratio, figure_style::hundredths).text.data(),
                                 term_name(check.wrong)));
}

// The kinds' names, "a, b".
std::string kind_names(const sweep_data &data, const std::vector<std::size_t> &kinds)
{
    // The separator depends on whether text is still empty: the first name goes in bare, the later
    // ones after ", ". The order is that of the indices given. No kinds give an empty string,
    // which print_machine tests to drop the line altogether.
    std::string text;
    for (const std::size_t kind : kinds) {
        text += (text.empty() ? "" : ", ") + std::string(data.kinds[kind].name);
    }
    return text;
}

// The ceiling, and the model of the machine against the sweep: its costs,
// how many rows it predicted within miss_factor, and each miss.
void print_machine(int *error, const sweep_data &data, const analysis &result, const sweep_model &model,
                   const model_machine &machine)
{
    // Without a ceiling to judge this part is skipped, and print_tables prints its own line on the
    // same flag, saying that there is none to derive. The model's costs below are printed either
    // way.
    if (result.can_judge) {
        const std::string unmeasured = kind_names(data, result.ceiling_unmeasured);
        // The label brings its own blank line and line break because print_range prints it first,
        // in a single write. The last argument matters only when the range has no figure: it tells
        // windows that were all marked from a kind whose marked window the model could not excuse.
        print_range(error,
                    "\nThe ceiling: the most reads/s of a kind that writes a shared word on every read,\n"
                    "sum alone, more than one reader",
                    result.ceiling, figure_style::three_figures,
                    unmeasured.empty() ? "every such window was marked"
                                       : "too busy: each repetition had a marked window the model cannot excuse");
        // A repetition with a marked window gives no ceiling, unless the model excuses it.
        if (!unmeasured.empty()) {
            // This stands apart from the range above: a ceiling may be known from some repetitions
            // while others lacked a window, so the kinds are named whether or not a figure was
            // printed.
            notewrite(error,
                      std::printf("  unmeasured, a marked window the model cannot excuse: %s\n", unmeasured.c_str()));
        }
        const std::string excused = kind_names(data, result.ceiling_excused);
        if (!excused.empty()) {
            notewrite(error, std::printf("  excused by the model, %.0f times its prediction below the best: %s\n",
                                         miss_factor, excused.c_str()));
        }
    }
    // The arguments follow the sentences: four costs measured before the sweep, then the loop's,
    // then the counts of rows, then the band. All the %s look alike to the compiler, so swapping
    // two costs would compile and print each under the other's name.
    notewrite(error, std::printf("\nThe model of the machine, each cost a median. Measured before the sweep: a\n"
                                 "cache line moves from one processor to another in %s ns; an atomic\n"
                                 "read-modify-write takes %s ns, a full barrier %s ns; a sleeping thread\n"
                                 "woken on another runs again in %s ns. Played once the holds\n"
                                 "are calibrated: the shared word that readers change on the way into each\n"
                                 "read and out, at each hold and reader count. From the bare loop: the\n"
                                 "readers' own loop around a read, %s ns. From these, and what each kind's\n"
                                 "read takes, it predicts every row: %ld of the %ld rows with both figures\n"
                                 "were within %.1f to %.0f of the prediction.\n",
                                 shown(machine.transfer_ns, figure_style::three_figures).text.data(),
                                 shown(machine.atomic_ns, figure_style::three_figures).text.data(),
                                 shown(machine.barrier_ns, figure_style::three_figures).text.data(),
                                 shown(machine.wake_ns, figure_style::three_figures).text.data(),
                                 shown(machine.loop_ns, figure_style::three_figures).text.data(), model.within,
                                 model.checked, 1 / miss_factor, miss_factor));
    // One counter and one buffer serve both loops. Reusing the buffer is fine because print_miss
    // has printed the label before the next one overwrites it.
    long misses = 0;
    std::array<char, 96> what{};
    for (const judged_row &each : model.rows) {
        if (each.check.miss) {
            const kind_row &r = each.figures;
            // The label pads its parts to fixed widths so that the ratios after it line up from
            // one miss to the next.
            static_cast<void>(std::snprintf(what.data(), what.size(), "%-18s %-9s %3ld readers",
                                            data.kinds[r.kind].name, hold_name(data.holds[r.hold]),
                                            data.reader_counts[r.count]));
            print_miss(error, &misses, what.data(), each.check);
        }
    }
    // Misses beside writes follow those of the sweep. Their label gives the record's bytes and the
    // write rate instead of a hold, since a mixed row is tied to a point in data.points and has no
    // hold.
    for (const judged_mix_row &each : model.mixed) {
        if (each.check.miss) {
            const mix_row &r = each.figures;
            const mix_point &point = data.points[r.point];
            static_cast<void>(std::snprintf(what.data(), what.size(), "%-18s %5ld bytes %7ld writes/s %3ld readers",
                                            data.kinds[r.kind].name, point.bytes, point.writes_per_second,
                                            point.readers));
            print_miss(error, &misses, what.data(), each.check);
        }
    }
}

// Each row is put together from several writes: what identifies it, then its figures, then
// print_model's columns and the newline. The long legend has to stay in step with the columns,
// whose widths are repeated in the rows.
void print_mixed(int *error, const sweep_data &data, const sweep_model &model)
{
    notewrite(error, std::printf("\nReads beside writes, by %s, and records past the pair: the sum alone, each\n"
                                 "figure the median of the unmarked windows, one a repetition of %ld. writes: made\n"
                                 "of planned, all the writers'. wait: a writer's, from when a write was due to when\n"
                                 "it was made, in us: the median, 99th percentile and longest of every writer's\n"
                                 "writes of every unmarked window pooled; of: how many writes, below 100 of which\n"
                                 "the 99th percentile is the longest. retries: a read's, for a kind that reads\n"
                                 "again. peak: old copies waiting to be freed, at most. torn: reads that saw parts\n"
                                 "of two writes, in every window, marked or not. cpu: the writers' processor time\n"
                                 "inside their asks and writes, over the window. model, ratio: as above.\n"
                                 "%-18s %5s %8s %3s %9s %7s %11s %7s %7s %7s %6s %8s %5s %5s %5s %9s %6s\n",
                                 writers_text(data.writers).text.data(), data.repetitions, "lock", "bytes", "writes/s",
                                 "N", "reads/s", "vs none", "writes", "wait", "99th", "longest", "of", "retries",
                                 "peak", "torn", "cpu", "model", "ratio"));
    for (const judged_mix_row &each : model.mixed) {
        const mix_row &r = each.figures;
        const mix_point &point = data.points[r.point];
        notewrite(error, std::printf("%-18s %5ld %8ld %3ld ", data.kinds[r.kind].name, point.bytes,
                                     point.writes_per_second, point.readers));
        // A point that did not run has no figures to show. Its status takes their place and ends
        // the line itself, because the continue skips print_model, which would otherwise do so.
        if (r.status != point_status::ran) {
            notewrite(error, std::printf("%s\n", status_text(r.status)));
            continue;
        }
        // Without writes, one "-" for both.
        // Room for both figures and the slash between them.
        std::array<char, 2 * sizeof(figure_text) + 1> writes{};
        // The planned count goes in first, so an unknown plan leaves its "-" standing. When it is
        // known the text is written over with both figures: 95 made of 100 planned becomes
        // "95/100".
        static_cast<void>(
            std::snprintf(writes.data(), writes.size(), "%s", shown(r.planned, figure_style::whole).text.data()));
        if (r.planned.known) {
            static_cast<void>(std::snprintf(writes.data(), writes.size(), "%s/%s",
                                            shown(r.done, figure_style::whole).text.data(),
                                            shown(r.planned, figure_style::whole).text.data()));
        }
        // The number of writes is a plain count, without a mark for "unknown", so it borrows the
        // one of the 99th percentile. Where no percentile is known the column shows "-" and not a
        // 0 that would look measured.
        const figure_text of =
            shown(figure{static_cast<double>(r.wait_writes), r.wait_p99_ns.known}, figure_style::whole);
        // The waits are held in nanoseconds and go through micros, since the legend promises us.
        // torn is printed as a bare integer and not through shown: it is counted in marked windows
        // too, so 0 is a result and not a missing figure.
        notewrite(error, std::printf("%9s %7s %11s %7s %7s %7s %6s %8s %5s %5" PRIu64 " %5s",
                                     shown(r.rate, figure_style::three_figures).text.data(),
                                     shown(r.vs_none, figure_style::thousandths).text.data(), writes.data(),
                                     shown(micros(r.wait_median_ns), figure_style::three_figures).text.data(),
                                     shown(micros(r.wait_p99_ns), figure_style::three_figures).text.data(),
                                     shown(micros(r.wait_longest_ns), figure_style::three_figures).text.data(),
                                     of.text.data(), shown(r.retries_per_read, figure_style::three_figures).text.data(),
                                     shown(r.peak_waiting, figure_style::whole).text.data(), r.torn,
                                     shown(r.writer_cpu, figure_style::thousandths).text.data()));
        print_model(error, each.predicted, each.check);
    }
}

// Each point's conclusion, by the workload's rule.
void print_points(int *error, const sweep_data &data, const sweep_model &model, const sweep_settings &settings)
{
    notewrite(error, std::printf("\nWhat each of these points answers, as a workload would: the fastest beyond the\n"
                                 "repetitions' spread, or every kind tied with it, the one whose writer waits\n"
                                 "least first; a kind that starves the writer (more than 1 %% of its writes not\n"
                                 "made, or a wait a whole window long) is %s.\n",
                                 settings.starving_ok ? "let in by --starving-ok" : "no answer"));
    // model.points runs parallel to data.points: the same index gives a point's settings in one
    // and its conclusion in the other, so neither may be reordered or filtered alone.
    for (std::size_t point = 0; point < model.points.size(); ++point) {
        const mix_point &at = data.points[point];
        notewrite(error, std::printf("%5ld bytes %7ld writes/s %3ld %s: %s\n", at.bytes, at.writes_per_second,
                                     at.readers, reader_word(at.readers), point_line(model.points[point]).c_str()));
    }
}

} // namespace

// The tables go from measurements to conclusions, and the model comes last because its list of
// misses also covers the rows beside writes. A failed write does not stop the printing: the
// failures gather in one error, which finishoutput turns into the result at the end.
bool print_tables(const sweep_data &data, const analysis &result, const sweep_model &model, const model_machine &costs,
                  const sweep_settings &settings, const char *machine)
{
    int error = 0;
    // The last count is taken as the largest, so the counts must be in ascending order. There must
    // be at least one, as back() on an empty vector is undefined.
    const long most = data.reader_counts.back();
    // Said before any table, so that a reader knows how far to trust the figures, and again after
    // the last one, where it is not lost above pages of output.
    print_too_busy(&error, data, result);
    print_heading(&error, data, settings, machine);
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        print_hold(&error, data, model, hold);
    }
    // Kinds that were not built have no rows to appear in. Their names use the 18 columns of the
    // lock column, so these lines sit under the last table as part of it.
    for (const kind_not_built &absent : data.not_built) {
        notewrite(&error, std::printf("%-18s not built (%s)\n", absent.name, absent.why));
    }
    print_hold_lengths(&error, result, most);
    print_sweep_shows(&error, data, result, most);
    // The other half of the test in print_machine: for a given run one of them prints the ceiling
    // or the other says why there is none.
    if (!result.can_judge) {
        notewrite(&error, std::printf("\nOne reader on %ld %s: no ceiling to derive.\n", settings.processors,
                                      settings.processors == 1 ? "processor" : "processors"));
    }
    // Without points beside writes, both headings would stand over nothing. result.mixed only
    // decides whether to print; the rows themselves come from model.mixed and model.points.
    if (!result.mixed.empty()) {
        print_mixed(&error, data, model);
        print_points(&error, data, model, settings);
    }
    print_machine(&error, data, result, model, costs);
    // print_too_busy starts without a blank line, because it is also the first thing printed. The
    // newline is added here, and only if the message follows, so that a quiet run doesn't end in
    // an empty line.
    if (result.too_busy) {
        notewrite(&error, std::printf("\n"));
        print_too_busy(&error, data, result);
    }
    return finishoutput(error);
}
