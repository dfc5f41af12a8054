// The lines of a workload's answer that decide what it says: the
// constraints that leave a kind out, the answer's pick and its why and
// price, and what the writer's waits say beside it.

#include "companions/crossover/show/workload_text.hpp"

#include "companions/crossover/show/figure_text.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// What each term of the model stands for, as the answer gives its reason.
const char *term_text(model_term term)
{
    // There is no default label, so a compiler that warns of unhandled enumerators can point out a
    // new term. transfer breaks out to the last return, which also gives a value outside the
    // enumeration a text, so the result is never null.
    switch (term) {
    case model_term::transfer:
        break;
    case model_term::hold:
        return "the work inside the hold";
    case model_term::writer:
        return "the writer's waits: reads held out while it writes";
    case model_term::copy:
        return "reading the record or its copy";
    case model_term::retry:
        return "reads made again, having overlapped a write";
    case model_term::between:
        return "the work between reads";
    case model_term::steps:
        return "the guard's own steps on every read, none of them on a line other readers read";
    }
    return "the guard's own steps on every read, a shared cache line's transfer foremost";
}

} // namespace

// Gives the constraints that leave one kind out, in a fixed order, or an empty string when none
// does. A kind may be in several lists and then gets them all: "left out by --max-wait, --bytes".
// The lists hold names, so name is compared by its characters and must be spelled as it is there.
std::string leavers(const workload_answer &result, const char *name)
{
    const auto in = [name](const std::vector<std::string> &list) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::string text;
    // The first reason finds text empty and puts "left out by " before itself; the later ones find
    // it filled and put ", ".
    const auto add = [&text](const char *what) { text += (text.empty() ? "left out by " : ", ") + std::string(what); };
    if (in(result.left.waits_too_long)) {
        add("--max-wait");
    }
    if (in(result.left.retries)) {
        add("--no-retry");
    }
    if (in(result.left.copies)) {
        add("--no-copy");
    }
    if (in(result.left.does_not_fit)) {
        add("--bytes");
    }
    if (in(result.left.starves)) {
        add("starving the writer");
    }
    return text;
}

// Gives one sentence for each constraint that left out at least one kind, and nothing for the
// others. Kinds that starve the writer are not listed here: writer_text reports them with their
// figures.
std::string left_out_text(const workload_answer &result, const sweep_settings &settings)
{
    std::string text;
    const auto list = [&text](const std::string &why, const std::vector<std::string> &names) {
        if (names.empty()) {
            return;
        }
        std::string each;
        for (const std::string &name : names) {
            each += (each.empty() ? "" : ", ") + name;
        }
        text += "Left out " + why + ": " + each + ".\n";
    };
    // The limit is optional and its value goes into the sentence, so it may be read only when set.
    // The other constraints need no such test, as an empty list already keeps them silent.
    if (settings.max_wait_ns.has_value()) {
        list(std::string("by --max-wait=") +
                 duration(figure{static_cast<double>(*settings.max_wait_ns), true}).text.data() +
                 ", its writer waiting longer",
             result.left.waits_too_long);
    }
    list("by --no-retry, its readers making reads again", result.left.retries);
    list("by --no-copy, its writer publishing copies", result.left.copies);
    list("by the record's size, too large for it", result.left.does_not_fit);
    return text;
}

// Gives the lines that go under a pick: why it won, its reads against the control's and, where
// there are writes, what its writer went through. Each part that has no figure says so with "-"
// and is not dropped.
std::string price_text(const judgement &judged, const kind_pick &chosen)
{
    const price &cost = chosen.cost;
    std::string text = "  why: ";
    text += chosen.reason.has_value()
                ? std::string(term_text(*chosen.reason)) + " is the largest part of its read, in the model"
                : std::string("- (the model had no figure for it)");
    if (cost.lost_percent.known) {
        // The sign becomes a word and the figure is printed without it: a loss of 3.2 reads "3.2 %
        // fewer", one of -3.2 reads "3.2 % more". Exactly 0 counts as fewer.
        const bool lost = cost.lost_percent.value >= 0;
        text += "\n  price: ";
        text += shown(figure{lost ? cost.lost_percent.value : -cost.lost_percent.value, true}, figure_style::tenths)
                    .text.data();
        text += lost ? " % fewer" : " % more";
        text += " reads a second than the control's";
    } else {
        text += "\n  price: against the control, -";
    }
    // Without writes there is no writer whose waits or processor time could be told, so the
    // sentence ends with the price.
    if (judged.at.writes > 0) {
        // The control's share is looked up among all the kinds, since the pick's own cost does not
        // hold it. If no kind is marked as the control, the figure keeps its default.
        figure control;
        for (const judged_kind &each : judged.kinds) {
            if (each.for_answer.info.control) {
                control = each.for_answer.writer_share;
            }
        }
        text += std::string(";\n    the writer waited ") + duration(cost.wait_p99_ns).text.data() +
                " at the 99th percentile and " + duration(cost.wait_longest_ns).text.data() +
                " at the longest,\n    and ran " + shown(cost.writer_share, figure_style::thousandths).text.data() +
                " of the window on its processor (the control's writer " +
                shown(control, figure_style::thousandths).text.data() + ")";
    }
    return text + "\n";
}

// Up to four notes, each with its own condition, so any mix of them can appear; an empty string
// means there is nothing to say of the writer.
std::string writer_text(const judgement &judged, const sweep_settings &settings)
{
    const workload_answer &result = judged.result;
    std::string text;
    if (!result.starving.empty()) {
        text += settings.starving_ok ? "Starving the writer, let in by --starving-ok:\n"
                                     : "Starving the writer, left out (--starving-ok lets them in):\n";
        for (const std::size_t kind : result.starving) {
            const measured_kind &each = judged.kinds[kind].for_answer;
            // The shortfall is a fraction and is printed as a percentage, 0.025 as 2.5. Its known
            // mark is passed along with it, so that an unknown shortfall is not printed as a
            // number.
            text += std::string("  ") + each.info.name + ", " +
                    shown(figure{each.shortfall.value * 100, each.shortfall.known}, figure_style::tenths).text.data() +
                    " % of its writes not made, its longest wait " + duration(each.wait_longest_ns).text.data() + "\n";
        }
    }
    if (result.control_starves) {
        text += "No guard could keep the writer at " + std::to_string(judged.at.writes) +
                " writes a second: under none, the control, it\nstarved too.\n";
    }
    if (result.control_waits_too_long && settings.max_wait_ns.has_value()) {
        text += std::string("No guard could keep the writer's 99th percentile within --max-wait=") +
                duration(figure{static_cast<double>(*settings.max_wait_ns), true}).text.data() +
                ":\nunder none, the control, it waited longer.\n";
    }
    // By nearest rank, the 99th percentile of 50 writes is at 49.5, rounded up to the 50th, which
    // is the longest. The note gives the smallest count among the kinds judged and stays away at
    // few_waits or above.
    if (result.fewest_judged_waits.has_value() && *result.fewest_judged_waits < few_waits) {
        text += "--max-wait was judged on as few as " + std::to_string(*result.fewest_judged_waits) +
                " writes a kind: below " + std::to_string(few_waits) + ",\na 99th percentile is the longest wait.\n";
    }
    return text;
}

// No picks give an empty string. Outside a tie the first pick is the answer; in a tie all are
// named in their given order, so that order has to put the preferred kind first.
std::string pick_text(const judgement &judged)
{
    const workload_answer &result = judged.result;
    if (result.picks.empty()) {
        return "";
    }
    const auto name = [&judged](const kind_pick &each) { return std::string(kind_name(judged, each.kind)); };
    if (result.result != answer_outcome::tie) {
        return "Answer: " + name(result.picks[0]) + ".\n";
    }
    std::string names;
    for (std::size_t at = 0; at < result.picks.size(); ++at) {
        // The first name has nothing before it, the last " and ", those between ", ": three kinds
        // read "a, b and c", two "a and b". Testing for the first place before the last keeps a
        // lone name free of " and ".
        names += (at == 0 ? "" : at + 1 == result.picks.size() ? " and " : ", ") + name(result.picks[at]);
    }
    // Whether the first pick has a known wait decides the reason given for its place: the least
    // wait where there is one, otherwise its speed.
    const bool waits = judged.kinds[result.picks[0].kind].for_answer.wait_p99_ns.known;
    return "Answer: a tie of " + names +
           ": their ranges over the repetitions overlap\nthe fastest's, so any will do; " + name(result.picks[0]) +
           " first, " + (waits ? "its writer waiting least.\n" : "the fastest.\n");
}
