// The answer for the kinds measured at one workload: what each constraint
// leaves out, the ranking and the ties, the unmeasured kinds and their
// excuse, the picks and their price; and how a run ends.

#include "companions/crossover/judge/answer.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// Which constraints leave the kind out, each on its own: the one place
// that says what each constraint means.
struct leaving {
    bool waits_too_long = false; // a known 99th-percentile wait above the most allowed
    bool retries = false;
    bool copies = false;
    bool does_not_fit = false;
    bool starves = false;
};

leaving leaving_of(const measured_kind &kind, const constraints &asked)
{
    // A kind whose writer never waited, for want of writes, waited no longer than allowed.
    return {.waits_too_long = asked.most_wait_ns.has_value() && kind.wait_p99_ns.known &&
                              kind.wait_p99_ns.value > *asked.most_wait_ns,
            .retries = asked.no_retry && kind.info.retries,
            .copies = asked.no_copy && kind.info.copies,
            .does_not_fit = kind.info.most_bytes > 0 && kind.info.most_bytes < asked.bytes,
            .starves = kind.starves && !asked.starving_ok};
}

left_out_kind left_out_by(const std::vector<measured_kind> &kinds, const constraints &asked)
{
    left_out_kind left;
    for (const measured_kind &kind : kinds) {
        if (kind.info.control) {
            continue;
        }
        const leaving out = leaving_of(kind, asked);
        const std::array<std::pair<bool, std::vector<std::string> *>, 5> lists{
            {{out.waits_too_long, &left.waits_too_long},
             {out.retries, &left.retries},
             {out.copies, &left.copies},
             {out.does_not_fit, &left.does_not_fit},
             {out.starves, &left.starves}}};
        for (const auto &[leaves, list] : lists) {
            if (leaves) {
                list->emplace_back(kind.info.name);
            }
        }
    }
    return left;
}

bool keeps(const measured_kind &kind, const constraints &asked)
{
    const leaving out = leaving_of(kind, asked);
    return !kind.info.control && !out.waits_too_long && !out.retries && !out.copies && !out.does_not_fit &&
           !out.starves;
}

// The kinds left in with a median, fastest first; those equal in the order measured.
std::vector<std::size_t> rank_kinds(const std::vector<measured_kind> &kinds, const constraints &asked)
{
    std::vector<std::size_t> ranking;
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        if (keeps(kinds[at], asked) && kinds[at].median.known) {
            ranking.push_back(at);
        }
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [&kinds](std::size_t a, std::size_t b) { return kinds[a].median.value > kinds[b].median.value; });
    return ranking;
}

// The kinds left in with no median, each excused where the model says that
// it could not have read as fast as the slowest repetition of best.
std::vector<unmeasured_kind> unmeasured_kinds(const std::vector<measured_kind> &kinds, const constraints &asked,
                                              figure best_least)
{
    std::vector<unmeasured_kind> unmeasured;
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        if (!keeps(kinds[at], asked) || kinds[at].median.known) {
            continue;
        }
        unmeasured_kind kind{.kind = at, .excused = excuse::none, .most_rate = {}};
        const figure predicted = kinds[at].predicted;
        if (kinds[at].modelled && predicted.known) {
            kind.most_rate = figure{predicted.value * miss_factor, true};
            if (best_least.known && kind.most_rate.value < best_least.value) {
                kind.excused = excuse::model;
            }
        }
        unmeasured.push_back(kind);
    }
    return unmeasured;
}

// Some repetition of each may have read as fast as some of the other's.
bool overlap(const measured_kind &a, const measured_kind &b)
{
    return a.least.known && a.greatest.known && b.least.known && b.greatest.known &&
           a.least.value <= b.greatest.value && b.least.value <= a.greatest.value;
}

const measured_kind *control_of(const std::vector<measured_kind> &kinds)
{
    const auto found =
        std::find_if(kinds.begin(), kinds.end(), [](const measured_kind &kind) { return kind.info.control; });
    return found == kinds.end() ? nullptr : &*found;
}

price price_of(const measured_kind &kind, const measured_kind *control)
{
    price cost;
    if (control != nullptr && control->median.known && control->median.value > 0 && kind.median.known) {
        cost.lost_percent = figure{100.0 * (control->median.value - kind.median.value) / control->median.value, true};
    }
    cost.wait_p99_ns = kind.wait_p99_ns;
    cost.wait_longest_ns = kind.wait_longest_ns;
    cost.writer_share = kind.writer_share;
    return cost;
}

// The kinds tied with the ranking's first, it among them, whose writer
// waits least first; a wait unknown, as without writes, after every known.
std::vector<std::size_t> tied_kinds(const std::vector<measured_kind> &kinds, const std::vector<std::size_t> &ranking)
{
    std::vector<std::size_t> tied;
    for (const std::size_t at : ranking) {
        if (at == ranking[0] || overlap(kinds[ranking[0]], kinds[at])) {
            tied.push_back(at);
        }
    }
    std::stable_sort(tied.begin(), tied.end(), [&kinds](std::size_t a, std::size_t b) {
        const figure first = kinds[a].wait_p99_ns;
        const figure second = kinds[b].wait_p99_ns;
        return first.known && (!second.known || first.value < second.value);
    });
    return tied;
}

// What the writer's waits say of the workload beside the answer: the kinds
// that starve it, whether its own control's writer could keep up, and the
// fewest waits a --max-wait judged on.
void writer_of(const std::vector<measured_kind> &kinds, const constraints &asked, workload_answer *result)
{
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        const measured_kind &kind = kinds[at];
        if (kind.info.control) {
            result->control_starves = kind.starves;
            result->control_waits_too_long = leaving_of(kind, asked).waits_too_long;
            continue;
        }
        if (kind.starves) {
            result->starving.push_back(at);
        }
        if (asked.most_wait_ns.has_value() && kind.wait_p99_ns.known &&
            (!result->fewest_judged_waits.has_value() || kind.wait_writes < *result->fewest_judged_waits)) {
            result->fewest_judged_waits = kind.wait_writes;
        }
    }
}

kind_pick pick_of(const std::vector<measured_kind> &kinds, std::size_t at)
{
    const measured_kind &kind = kinds[at];
    const model_term largest = largest_term(kind.terms);
    return kind_pick{.kind = at,
                     .reason = kind.modelled
                                   ? std::optional(largest == model_term::transfer ? steps_term(kind.info) : largest)
                                   : std::nullopt,
                     .cost = price_of(kind, control_of(kinds))};
}

} // namespace

int exit_status(answer_ending end)
{
    switch (end) {
    case answer_ending::done:
        break;
    case answer_ending::failed:
        return EXIT_FAILURE;
    case answer_ending::bad_argument:
        return 2;
    case answer_ending::too_busy:
        return 3;
    case answer_ending::no_kind:
        return 4;
    case answer_ending::broken_kind:
        return 5;
    }
    return EXIT_SUCCESS;
}

answer_ending ending_of(answer_outcome result)
{
    switch (result) {
    case answer_outcome::no_kind:
        return answer_ending::no_kind;
    case answer_outcome::too_busy:
        return answer_ending::too_busy;
    case answer_outcome::best:
    case answer_outcome::tie:
    case answer_outcome::nothing_to_judge:
        break;
    }
    return answer_ending::done;
}

int exit_status(answer_outcome result)
{
    return exit_status(ending_of(result));
}

bool nothing_to_judge(run_size size)
{
    // The coordinator's, the reader's and each writer's processor.
    return size.readers <= 1 && size.processors < 2 + size.writers;
}

const char *term_name(model_term term)
{
    switch (term) {
    case model_term::transfer:
        break;
    case model_term::hold:
        return "hold";
    case model_term::writer:
        return "writer";
    case model_term::copy:
        return "copy";
    case model_term::retry:
        return "retry";
    case model_term::between:
        return "between";
    case model_term::steps:
        return "steps";
    }
    return "transfer";
}

model_term largest_term(const model_terms &terms)
{
    const std::array<std::pair<model_term, double>, 6> each = {{{model_term::transfer, terms.transfer_ns},
                                                                {model_term::hold, terms.hold_ns},
                                                                {model_term::writer, terms.writer_ns},
                                                                {model_term::copy, terms.copy_ns},
                                                                {model_term::retry, terms.retry_ns},
                                                                {model_term::between, terms.between_ns}}};
    // max_element gives the first of equals.
    return std::max_element(each.begin(), each.end(), [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

workload_answer answer_for(const std::vector<measured_kind> &kinds, const constraints &asked, const run_size &size)
{
    workload_answer result;
    if (nothing_to_judge(size)) {
        result.result = answer_outcome::nothing_to_judge;
        return result;
    }
    result.left = left_out_by(kinds, asked);
    writer_of(kinds, asked, &result);
    result.ranking = rank_kinds(kinds, asked);
    if (!result.ranking.empty()) {
        result.best_least = kinds[result.ranking[0]].least;
    }
    result.unmeasured = unmeasured_kinds(kinds, asked, result.best_least);
    const bool unexcused = std::any_of(result.unmeasured.begin(), result.unmeasured.end(),
                                       [](const unmeasured_kind &kind) { return kind.excused == excuse::none; });
    if (unexcused) {
        result.result = answer_outcome::too_busy;
        return result;
    }
    if (result.ranking.empty()) {
        result.result = answer_outcome::no_kind;
        return result;
    }
    const std::vector<std::size_t> tied = tied_kinds(kinds, result.ranking);
    for (const std::size_t at : tied) {
        result.picks.push_back(pick_of(kinds, at));
    }
    result.result = tied.size() > 1 ? answer_outcome::tie : answer_outcome::best;
    return result;
}
