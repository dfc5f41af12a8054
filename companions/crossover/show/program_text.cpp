// A program's text on stdout: the heading, the profile and its overhead,
// the kinds ranked and those named for failing, the answer, and what a
// rewrite of the hottest lock could gain.

#include "companions/crossover/show/program_text.hpp"

#include "common/units.hpp"
#include "companions/crossover/show/figure_text.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The most locks the profile lists, and lines of a stderr quoted.
constexpr std::size_t most_locks = 10;
// Shared by print_named and print_control_failed, so that both quote the same amount of stderr.
constexpr std::size_t tail_count = 5;

// Joins with single spaces and adds no quotes: the result is for reading in the heading. The space
// depends on the text so far and not on the position.
std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

std::string address_text(std::uintptr_t at)
{
    // Zero stands for a lock without an address to show, and is worded rather than printed as 0x0.
    if (at == 0) {
        return "(unnamed)";
    }
    std::array<char, 24> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "0x%" PRIxPTR, at));
    return text.data();
}

// Wraps a count of nanoseconds as a known figure, so that the profile's times are worded by
// duration like the others.
std::string ns_text(std::uint64_t ns)
{
    return duration(figure{static_cast<double>(ns), true}).text.data();
}

void print_profile(int *error, const std::vector<profiled_lock> &locks)
{
    if (locks.empty()) {
        notewrite(error, std::printf("The profile, under the control: no lock was used.\n"));
        return;
    }
    // The column widths here repeat those of the row's format below, with strings in place of
    // numbers. Change a width in both, or the titles no longer stand over their columns.
    notewrite(error, std::printf("The profile, under the control: each lock used, hottest first; reads and\n"
                                 "writes a second, and from how many threads; the read hold's median and 99th\n"
                                 "percentile; the median time from a thread's release to its next ask; the\n"
                                 "holds that waited.\n"
                                 "%-3s %-16s %9s %7s %9s %7s %9s %9s %9s %10s %10s\n",
                                 "", "lock", "reads/s", "readers", "writes/s", "writers", "hold p50", "hold p99",
                                 "between", "read waits", "write waits"));
    // The smaller of the two sizes bounds the loop, so a short list is not read past its end. With
    // 12 locks, ten are listed and the line after the loop says "and 2 more".
    for (std::size_t at = 0; at < std::min(locks.size(), most_locks); ++at) {
        const profiled_lock &each = locks[at];
        const profile_lock &lock = each.lock;
        std::array<char, 24> rank{};
        static_cast<void>(std::snprintf(rank.data(), rank.size(), "%zu.", at + 1));
        // The counts are cast to match %llu, because the type behind a 64-bit integer differs
        // between platforms and printf does not convert its arguments.
        notewrite(error,
                  std::printf("%-3s %-16s %9s %7llu %9s %7llu %9s %9s %9s %10llu %10llu\n", rank.data(),
                              address_text(lock.at).c_str(),
                              shown(per_second(lock.reads, each), figure_style::three_figures).text.data(),
                              static_cast<unsigned long long>(lock.reader_threads),
                              shown(per_second(lock.writes, each), figure_style::three_figures).text.data(),
                              static_cast<unsigned long long>(lock.writer_threads),
                              ns_text(lock.read_hold_p50_ns).c_str(), ns_text(lock.read_hold_p99_ns).c_str(),
                              ns_text(lock.between_p50_ns).c_str(), static_cast<unsigned long long>(lock.read_waits),
                              static_cast<unsigned long long>(lock.write_waits)));
    }
    if (locks.size() > most_locks) {
        notewrite(error, std::printf("    and %zu more.\n", locks.size() - most_locks));
    }
}

void print_overhead(int *error, const program_data &data, const program_judgement &judged)
{
    // The control has two entries, one run plainly and one under the profile. The overhead
    // compares their medians, so neither stands for the other.
    const program_kind_result &control = judged.kinds.front();
    const program_kind_result &profiled = judged.kinds[profiled_kind(data)];
    // An unknown overhead means that there are not two medians to compare, so the reason is
    // printed in place of the figures.
    if (!judged.overhead_percent.known) {
        notewrite(error, std::printf("\nThe profile's overhead: -, the control's runs with it or without it\n"
                                     "all marked or failed.\n\n"));
        return;
    }
    const double percent = judged.overhead_percent.value;
    // A positive overhead is a cost under either measure: 4 is worded "4.0 % longer" by wall time
    // and "less" by metric. The sign goes into the word, and the number is printed without it.
    notewrite(error,
              std::printf("\nThe profile's overhead: the control's median %s with it, %s without,\n"
                          "%s %% %s, both from the same shuffled runs.\n\n",
                          program_value_text(profiled.median, data.by_metric).c_str(),
                          program_value_text(control.median, data.by_metric).c_str(),
                          shown(figure{percent < 0 ? -percent : percent, true}, figure_style::tenths).text.data(),
                          data.by_metric ? (percent < 0 ? "more" : "less") : (percent < 0 ? "shorter" : "longer")));
}

// What the last column says of a kind.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a kind, then a length of time, each named
std::string kind_note(const program_data &data, const program_judgement &judged, std::size_t kind,
                      std::int64_t timeout_ns)
{
    const program_kind_result &each = judged.kinds[kind];
    // The order of these tests decides which note wins. A fault comes first, so a kind that failed
    // is told by its fault even if it is the profiled control or was also left unmeasured.
    if (each.fault != program_fault::none) {
        return fault_text(each, timeout_ns) + "; never ranked";
    }
    if (kind == 0) {
        return "the control";
    }
    if (kind == profiled_kind(data)) {
        return "the control under the profile";
    }
    if (std::find(judged.unmeasured.begin(), judged.unmeasured.end(), kind) != judged.unmeasured.end()) {
        return "unmeasured: every run marked";
    }
    // A kind that has no fault and is not unmeasured may still lack a gain; its last column is
    // then left blank.
    if (!each.gain_percent.known) {
        return "";
    }
    const double gain = each.gain_percent.value;
    // As in the answer's price line, the sign chooses the word and is then dropped: a gain of 3 by
    // wall time reads "3.0 % less time than the control".
    return std::string(shown(figure{gain < 0 ? -gain : gain, true}, figure_style::tenths).text.data()) + " % " +
           (data.by_metric ? (gain < 0 ? "less" : "more") : (gain < 0 ? "more time" : "less time")) +
           " than the control";
}

void print_ranking(int *error, const program_data &data, const program_judgement &judged, std::int64_t timeout_ns)
{
    // The constant most_wait is a fraction, so it is multiplied by 100 for the text. The format is
    // written with "%%" where a percent sign is to be printed.
    notewrite(error, std::printf("Ranked by %s: the median of the unmarked runs,\n"
                                 "and the least and greatest of them. marked: the runs left out, of all made,\n"
                                 "a thread of the program having waited to run for more than %.0f %% of its\n"
                                 "time, or the hypervisor having stolen time from its processors.\n"
                                 "%-3s %-26s %10s %10s %10s %7s  %s\n",
                                 data.by_metric ? "--metric, higher better" : "wall time, lower better",
                                 100 * most_wait, "", "kind", "median", "least", "greatest", "marked", ""));
    // The ranked kinds come first in their order, then the others by position, so that no kind is
    // missing from the table. With five kinds and a ranking of 3, 0 the rows are 3, 0, 1, 2, 4.
    std::vector<std::size_t> order = judged.ranking;
    for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
        if (std::find(order.begin(), order.end(), kind) == order.end()) {
            order.push_back(kind);
        }
    }
    for (const std::size_t kind : order) {
        const program_kind_result &each = judged.kinds[kind];
        // The place is looked up in the ranking itself and not in the extended order, so the kinds
        // appended above get no number. Their rank stays the zeroed buffer, which prints as an
        // empty column.
        const auto place = std::find(judged.ranking.begin(), judged.ranking.end(), kind);
        std::array<char, 24> rank{};
        if (place != judged.ranking.end()) {
            static_cast<void>(std::snprintf(rank.data(), rank.size(), "%zu.", place - judged.ranking.begin() + 1));
        }
        // The profiled control is given a name of its own, so that its row can be told from the
        // plain control's.
        const std::string name = kind == profiled_kind(data) ? "control, profiled" : data.kinds[kind];
        std::array<char, 24> marked{};
        // Reads as marked of all made: "2/10" means that eight runs were left unmarked.
        static_cast<void>(std::snprintf(marked.data(), marked.size(), "%ld/%ld", each.marked, each.runs));
        notewrite(error, std::printf("%-3s %-26s %10s %10s %10s %7s  %s\n", rank.data(), name.c_str(),
                                     program_value_text(each.median, data.by_metric).c_str(),
                                     program_value_text(each.least, data.by_metric).c_str(),
                                     program_value_text(each.greatest, data.by_metric).c_str(), marked.data(),
                                     kind_note(data, judged, kind, timeout_ns).c_str()));
    }
}

void print_named(int *error, const program_data &data, const program_judgement &judged, std::int64_t timeout_ns)
{
    bool first = true;
    // Starts at 1 to pass over the control, whose failure print_control_failed words.
    for (std::size_t kind = 1; kind < data.kinds.size(); ++kind) {
        const program_kind_result &each = judged.kinds[kind];
        if (each.fault == program_fault::none) {
            continue;
        }
        // The heading is printed with the first failed kind and replaced by an empty string after
        // it, so nothing at all appears when no kind failed.
        notewrite(error, std::printf("%s", first ? "\nNamed, never ranked: the program failed under them.\n" : ""));
        first = false;
        const std::string tail = tail_lines(each.first_fault.err_tail, tail_count);
        // Repetitions are counted from 0 and shown from 1. The tail brings its own line ends, so
        // the format ends in the tail and adds none; an empty tail leaves just the sentence about
        // stderr.
        notewrite(error, std::printf("  %s: %s, in repetition %ld%s\n%s", data.kinds[kind],
                                     fault_text(each, timeout_ns).c_str(), each.first_fault.repetition + 1,
                                     tail.empty() ? "; its stderr was empty" : "; its stderr ended:", tail.c_str()));
    }
}

} // namespace

std::string long_duration(figure ns)
{
    // Unknown figures and those under a second are left to duration, so only whole seconds and up
    // are worded here.
    if (!ns.known || ns.value < static_cast<double>(ns_per_second)) {
        return duration(ns).text.data();
    }
    std::array<char, 32> text{};
    // Three significant digits: 12,345,678,901 ns becomes "12.3 s", and 1.5e9 ns becomes "1.5 s",
    // as %g drops trailing zeros.
    static_cast<void>(std::snprintf(text.data(), text.size(), "%.3g s", ns.value / 1e9));
    return text.data();
}

std::string program_value_text(figure value, bool by_metric)
{
    // A metric has no unit known here, so it is shown as a bare number. An unknown value takes the
    // same way, before its number is used.
    if (by_metric || !value.known) {
        return shown(value, figure_style::three_figures).text.data();
    }
    // Run times are kept in seconds while long_duration takes nanoseconds: 0.25 becomes
    // 250,000,000.
    return long_duration(figure{value.value * ns_per_second, true});
}

// Gives a phrase without a capital or a full stop, as the callers set it within sentences of their
// own. The details come from the kind's first failure; the trial's code is an exit status or a
// signal number depending on the fault.
std::string fault_text(const program_kind_result &kind, std::int64_t timeout_ns)
{
    const program_trial &trial = kind.first_fault;
    switch (kind.fault) {
    // No fault leaves the switch for the empty string at the end. print_control_failed tests for
    // this case itself and puts in a word of its own.
    case program_fault::none:
        break;
    case program_fault::exited:
        return "exited with status " + std::to_string(trial.code);
    case program_fault::signalled:
        return std::string("killed by signal ") + std::to_string(trial.code) + " (" + sigabbrev_np(trial.code) + ")";
    case program_fault::timed_out:
        return "hung past --timeout, " + long_duration(figure{static_cast<double>(timeout_ns), true});
    case program_fault::not_started:
        return "could not be started";
    case program_fault::no_metric:
        return "printed nothing that --metric matches";
    case program_fault::other_output:
        return "printed other output than the control's";
    }
    return "";
}

std::string tail_lines(const std::string &err, std::size_t lines)
{
    std::vector<std::string> all;
    std::size_t from = 0;
    while (from < err.size()) {
        // Where no newline is left, find gives npos, and the minimum turns that into the end of
        // the text, so an unfinished last line is kept. For "a\nb" the ends are 1 and 3, giving
        // "a" and "b". A newline at the very end adds no empty line.
        const std::size_t end = std::min(err.find('\n', from), err.size());
        all.push_back(err.substr(from, end - from));
        from = end + 1;
    }
    std::string kept;
    // The sizes are unsigned, so they are compared before the subtraction, which would otherwise
    // wrap round for a short text. With seven lines and five wanted, it starts at position 2.
    for (std::size_t at = all.size() > lines ? all.size() - lines : 0; at < all.size(); ++at) {
        kept += "    " + all[at] + "\n";
    }
    return kept;
}

std::string workload_command(const lock_workload &workload, long repetitions, std::uint64_t seed)
{
    // Zero is written bare, and any other time with its unit, as in "250ns".
    const auto time = [](std::int64_t ns) { return ns == 0 ? std::string("0") : std::to_string(ns) + "ns"; };
    // Spells out the whole workload with the repetitions and the seed, so the measurement can be
    // asked for again from the command alone. Its option names must stay in step with those that
    // crossover reads.
    return "crossover --workload --hold=" + time(workload.hold_ns) + " --between=" + time(workload.between_ns) +
           " --readers=" + std::to_string(workload.readers) + " --writes=" + std::to_string(workload.writes) +
           " --writers=" + std::to_string(workload.writers) + " --repetitions=" + std::to_string(repetitions) +
           " --seed=" + std::to_string(seed);
}

void print_program(int *error, const program_heading &heading, const program_data &data,
                   const program_judgement &judged, const std::vector<profiled_lock> &locks)
{
    // The command is held by pointer in the heading and must outlive this call. A single
    // repetition reads "1 time".
    notewrite(error, std::printf("Which lock kind for this program; %s.\n"
                                 "%s\n"
                                 "Seed %" PRIu64 ". Each kind ran it %ld %s, once a repetition, in an order\n"
                                 "shuffled afresh, the control twice, once of them under the profile; each\n"
                                 "run bounded by --timeout=%s.\n\n",
                                 heading.machine, joined(*heading.command).c_str(), heading.seed, data.repetitions,
                                 data.repetitions == 1 ? "time" : "times",
                                 long_duration(figure{static_cast<double>(heading.timeout_ns), true}).c_str()));
    print_profile(error, locks);
    print_overhead(error, data, judged);
    print_ranking(error, data, judged, heading.timeout_ns);
    print_named(error, data, judged, heading.timeout_ns);
    // Passed through "%s" because the answer holds percent signs, which printf would read as
    // conversions if the text were the format.
    notewrite(error, std::printf("\n%s", program_answer_text(data, judged, locks).c_str()));
    // Stdout is buffered, so a failure such as a full disk may show only at the flush. It is
    // turned into -1 to be noted in the same way as a failed printf.
    notewrite(error, std::fflush(stdout) == 0 ? 0 : -1);
}

void print_control_failed(const program_trial &trial, std::int64_t timeout_ns)
{
    // A result is made up around the single trial so that fault_text can word it as it does for a
    // judged kind; the fields not set here are not read.
    program_kind_result kind;
    kind.fault = fault_of(trial, false);
    kind.first_fault = trial;
    const std::string why = kind.fault == program_fault::none ? "failed" : fault_text(kind, timeout_ns);
    // This goes to stderr, as there is no result to put on stdout. The outcome of the write is
    // dropped on purpose, there being no error argument to note it in.
    static_cast<void>(std::fprintf(stderr, "%s: the command %s under the control: nothing can be judged\n%s",
                                   programname(), why.c_str(), tail_lines(trial.err_tail, tail_count).c_str()));
}
