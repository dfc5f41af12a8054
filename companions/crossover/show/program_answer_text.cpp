// The lines of a program's answer: the pick or the tie, why from the
// hottest lock, the price against the control; and what the workload of
// that lock predicts for the kinds no program can be given.

#include "common/units.hpp"
#include "companions/crossover/show/figure_text.hpp"
#include "companions/crossover/show/program_text.hpp"
#include "src/lib/report.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string threads_text(std::uint64_t threads)
{
    // Only exactly one is singular, so zero reads "0 threads".
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

// Why, from the hottest lock: how often it is read and written, by how
// many threads, and how long a read holds it.
std::string why_text(const std::vector<profiled_lock> &locks)
{
    // The first lock is taken as the hottest, so the list must come sorted that way; an empty one
    // has no front and gets a line of its own.
    if (locks.empty()) {
        return "  why: - (the profile found no lock used)\n";
    }
    const profiled_lock &hottest = locks.front();
    const profile_lock &lock = hottest.lock;
    // A profiled time is always a known figure, so zero is worded as a duration and not as
    // something missing.
    const auto ns = [](std::uint64_t value) {
        return std::string(duration(figure{static_cast<double>(value), true}).text.data());
    };
    // Room enough for any 64-bit address: "0x", 16 digits and the terminator take 19 characters.
    std::array<char, 24> at{};
    static_cast<void>(std::snprintf(at.data(), at.size(), "0x%llx", static_cast<unsigned long long>(lock.at)));
    // The line breaks are set by hand within the sentence, so a change of wording can call for
    // moving them.
    return std::string("  why: the hottest lock, ") + at.data() + ", took " +
           shown(per_second(lock.reads, hottest), figure_style::three_figures).text.data() +
           " reads a second\n  from " + threads_text(lock.reader_threads) + ", each held " + ns(lock.read_hold_p50_ns) +
           " at the median and " + ns(lock.between_p50_ns) + " apart,\n  beside " +
           shown(per_second(lock.writes, hottest), figure_style::three_figures).text.data() + " writes a second from " +
           threads_text(lock.writer_threads) + ".\n";
}

// Words a kind's gain over the control, with both medians. The kind is a position in judged.kinds,
// whose first entry is the control.
std::string price_text(const program_data &data, const program_judgement &judged, std::size_t kind)
{
    const program_kind_result &each = judged.kinds[kind];
    // With no gain to state, the line stays and shows a dash, so the answer keeps its shape.
    if (!each.gain_percent.known) {
        return "  price: against the control, -\n";
    }
    const double gain = each.gain_percent.value;
    // A positive gain means better under either measure: more of a metric, or less time. A gain of
    // -12.5 thus reads "more time" by wall time and "less" by metric.
    const char *how = data.by_metric ? (gain < 0 ? "less" : "more") : (gain < 0 ? "more time" : "less time");
    // The sign is already told by the word, so only the size is printed: -12.5 gives 12.5.
    return std::string("  price: ") + shown(figure{gain < 0 ? -gain : gain, true}, figure_style::tenths).text.data() +
           " % " + how + " than the control's (" + program_value_text(each.median, data.by_metric) + " against " +
           program_value_text(judged.kinds.front().median, data.by_metric) + ").\n";
}

std::string names_of(const program_data &data, const std::vector<std::size_t> &kinds)
{
    std::string names;
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        // Wrapping the name in a string is needed, as the separator is a plain character pointer
        // and two pointers cannot be added. The kinds given are positions in data.kinds.
        names += (at == 0 ? "" : at + 1 == kinds.size() ? " and " : ", ") + std::string(data.kinds[kinds[at]]);
    }
    return names;
}

} // namespace

// Every outcome but a tie returns from within the switch; the tie breaks out of it, since its text
// is put together in steps below.
std::string program_answer_text(const program_data &data, const program_judgement &judged,
                                const std::vector<profiled_lock> &locks)
{
    switch (judged.result) {
    case answer_outcome::too_busy:
        return "Answer: too busy to answer. Every run of " + names_of(data, judged.unmeasured) +
               " was marked,\nand a marked run only understates how well a kind does.\n";
    case answer_outcome::no_kind:
    case answer_outcome::nothing_to_judge:
        return "Answer: none. The program failed under every kind but the control.\n";
    case answer_outcome::best:
        // Position 0 is the control. It gets no price line, which would only compare it with
        // itself.
        if (judged.picks.front() == 0) {
            return "Answer: the control. Keep the program's own lock: no kind ran it better.\n" + why_text(locks);
        }
        return "Answer: " + std::string(data.kinds[judged.picks.front()]) + ".\n" + why_text(locks) +
               price_text(data, judged, judged.picks.front());
    case answer_outcome::tie:
        break;
    }
    // The order of the picks matters: the first is called the best of the tie, and the price lines
    // follow in the same order.
    std::string text = "Answer: a tie of " + names_of(data, judged.picks) +
                       ": their ranges over the repetitions\noverlap the best's, so any will do; " +
                       data.kinds[judged.picks.front()] + " first, the best.\n" + why_text(locks);
    for (const std::size_t kind : judged.picks) {
        text += std::string(data.kinds[kind]) + ":\n" + price_text(data, judged, kind);
    }
    return text;
}

// The table and its introduction depend on there being kinds to list, but the workload's command
// is printed either way.
void print_rewrite(int *error, const judgement &workload, const std::vector<rewrite_kind> &kinds,
                   const std::string &command)
{
    if (!kinds.empty()) {
        notewrite(error, std::printf("\nNo program can be given a kind whose readers may see a torn or old record\n"
                                     "in place of its lock. What the workload of the hottest lock predicts for\n"
                                     "them, as what a rewrite of that lock could gain, against reader-first, the\n"
                                     "control's kind for a lock made with default attributes:\n"));
    }
    for (const rewrite_kind &each : kinds) {
        // Each kind takes two lines. The empty string fills the name's 18 columns on the second,
        // so that "measured" stands under the figures of the first. Each printf result goes to
        // notewrite, a negative one meaning that the write failed.
        notewrite(error, std::printf("  %-18s %9s reads a second predicted, %s of reader-first's;\n"
                                     "  %-18s measured %s\n",
                                     kind_name(workload, each.kind),
                                     shown(each.predicted, figure_style::three_figures).text.data(),
                                     shown(each.over_reader_first, figure_style::hundredths).text.data(), "",
                                     shown(each.measured, figure_style::three_figures).text.data()));
    }
    notewrite(error, std::printf("\nThe workload of the hottest lock, measured as crossover measures one:\n"
                                 "%s\n\n",
                                 command.c_str()));
}
