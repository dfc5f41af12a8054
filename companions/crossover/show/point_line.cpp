// A point's line in the tables: its answer, by the workload's rule, and
// the kinds that starve its writer.

#include "companions/crossover/show/point_line.hpp"

#include "companions/crossover/show/figure_text.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The kinds' names, "a, b and c".
std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (std::size_t at = 0; at < names.size(); ++at) {
        // The test for the first name comes before the one for the last, so a single name, which
        // is both, gets no separator. Two names give "a and b".
        text += (at == 0 ? "" : at + 1 == names.size() ? " and " : ", ") + names[at];
    }
    return text;
}

} // namespace

std::string point_line(const judgement &judged)
{
    const workload_answer &result = judged.result;
    std::vector<std::string> picked;
    for (const kind_pick &each : result.picks) {
        picked.emplace_back(kind_name(judged, each.kind));
    }
    std::string text;
    switch (result.result) {
    // This case and the tie read picked.front(), so the judgement must hold at least one pick for
    // either outcome.
    case answer_outcome::best:
        text = picked.front();
        break;
    case answer_outcome::tie:
        // The picks are already in order. What is said of the first depends on whether its
        // writer's 99th percentile wait is known: if so, it leads for the shortest wait, otherwise
        // for speed.
        text =
            "a tie of " + joined(picked) + ", " + picked.front() +
            (judged.kinds[result.picks.front().kind].for_answer.wait_p99_ns.known ? " first, its writer waiting least"
                                                                                  : " first, the fastest");
        break;
    case answer_outcome::no_kind:
        text = "none";
        break;
    case answer_outcome::too_busy:
        text = "too busy to answer";
        break;
    case answer_outcome::nothing_to_judge:
        text = "nothing to judge";
        break;
    }
    if (result.control_starves) {
        text += "; no guard could keep the writer, not even none";
    }
    std::vector<std::string> starving;
    for (const std::size_t kind : result.starving) {
        const measured_kind &each = judged.kinds[kind].for_answer;
        // The shortfall is a fraction, scaled to a percentage here: 0.125 is passed on as 12.5.
        // Its known flag goes with it, so an unknown shortfall is not shown as a number.
        starving.push_back(
            std::string(each.info.name) + " (" +
            shown(figure{each.shortfall.value * 100, each.shortfall.known}, figure_style::tenths).text.data() +
            " % not made, longest " + duration(each.wait_longest_ns).text.data() + ")");
    }
    // Without this test a point where nothing starves would end in a label with no names after it.
    if (!starving.empty()) {
        text += "; starving the writer: " + joined(starving);
    }
    return text;
}
