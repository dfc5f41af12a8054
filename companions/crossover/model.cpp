#include "companions/crossover/model.hpp"

#include "locks/median.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace {

constexpr double nspersecond = 1e9;

// A record's word: the record is read word by word.
constexpr long wordbytes = sizeof(int);

// The time of a read for all the readers together, the writer aside, and
// how much of it is the guard's own steps; unknown where a cost it needs is.
struct readtime {
    figure totalns;
    double hold = 0;
    double copy = 0;
};

// The shared word's line at the workload, as measured: the pair of steps a
// read makes on it, with the hold between, for all the readers together.
figure sharedline(const readsteps &steps, const modelcosts &costs)
{
    switch (steps.change) {
    case sharedchange::none:
        break;
    case sharedchange::exchange:
        return costs.exchangens;
    case sharedchange::add:
        return costs.addns;
    }
    return figure{0, true};
}

readtime readtimeof(const readsteps &steps, const workload &at, const modelcosts &costs)
{
    const auto n = static_cast<double>(at.readers);
    const auto h = static_cast<double>(at.holdns);
    const double r = costs.readns.value;
    // A word's load as one of the record's words.
    const double word = r * static_cast<double>(wordbytes) / static_cast<double>(std::max(at.bytes, wordbytes));
    const double own =
        steps.atomics * costs.atomicns.value + steps.barriers * costs.barrierns.value + steps.wordloads * word;
    if (steps.exclusive) {
        // The readers take turns: the hold, the read and the steps one after
        // another.
        readtime one{.totalns = figure{h + r + own, true}, .hold = h, .copy = r};
        if (at.readers <= 1) {
            return one;
        }
        // Where the work inside lasts as long as the line's own time a read,
        // the next reader is waiting when the holder lets go: the line moves
        // on every read. With less, a holder often takes the lock again
        // before the line leaves, the line's contended rate bounds the reads,
        // and a waiter is queued after a share of them that grows with the
        // work inside.
        const figure line = sharedline(steps, costs);
        const double inside = h + r;
        const double queued = line.known && line.value > 0 ? std::min(1.0, inside / line.value) : (h > 0 ? 1 : 0);
        if (queued >= 1) {
            one.totalns = figure{inside + own + costs.transferns.value, costs.transferns.known};
            return one;
        }
        one.totalns = figure{std::max(inside + own, line.value + r) + queued * costs.transferns.value,
                             line.known && (queued == 0 || costs.transferns.known)};
        return one;
    }
    // The readers run side by side, each at its own pace, its loop around
    // each read with it, unless one line that every read needs bounds them
    // all. A reader's loop runs beside the others' turns, so not above.
    const double loop = costs.loopns.known ? costs.loopns.value : 0;
    // The loop is counted with the read, as the control's time a read, which
    // checkprediction splits into the hold and the copy, holds it.
    readtime all{.totalns = figure{(h + r + own + loop) / n, true}, .hold = h / n, .copy = (r + loop) / n};
    const figure line = sharedline(steps, costs);
    all.totalns = figure{std::max(all.totalns.value, line.value + r / n), line.known};
    if (steps.handoffs > 0 && at.readers > 1) {
        all.totalns = figure{std::max(all.totalns.value, steps.handoffs * costs.transferns.value),
                             all.totalns.known && costs.transferns.known};
    }
    return all;
}

double totalof(const modelterms &terms)
{
    return terms.transferns + terms.holdns + terms.writerns + terms.copyns;
}

std::array<double, 4> termsof(const modelterms &terms)
{
    return {terms.transferns, terms.holdns, terms.writerns, terms.copyns};
}

} // namespace

modelcosts costsat(const modelmachine &machine, const workload &at)
{
    modelcosts costs{.transferns = machine.transferns,
                     .atomicns = machine.atomicns,
                     .barrierns = machine.barrierns,
                     .readns = {},
                     .loopns = machine.loopns,
                     .exchangens = {},
                     .addns = {}};
    for (const recordcost &read : machine.reads) {
        if (read.bytes == at.bytes) {
            costs.readns = read.readns;
        }
    }
    for (const linecost &line : machine.lines) {
        if (line.holdns == at.holdns && line.readers == at.readers) {
            costs.exchangens = line.exchangens;
            costs.addns = line.addns;
        }
    }
    return costs;
}

figure loopnsof(std::vector<double> bare, figure pairreadns)
{
    if (bare.empty() || !pairreadns.known) {
        return {};
    }
    const double median = medianof(std::span(bare));
    if (median <= 0) {
        return {};
    }
    return {std::max(0.0, nspersecond / median - pairreadns.value), true};
}

prediction predict(const kindinfo &kind, const workload &at, const modelcosts &costs)
{
    prediction result;
    if (at.readers < 1 || !costs.atomicns.known || !costs.barrierns.known || !costs.readns.known) {
        return result;
    }
    const readtime time = readtimeof(kind.steps, at, costs);
    if (!time.totalns.known) {
        return result;
    }
    result.terms.holdns = time.hold;
    result.terms.copyns = time.copy;
    result.terms.transferns = time.totalns.value - time.hold - time.copy;
    if (at.writes > 0 && !costs.transferns.known) {
        return prediction{};
    }
    if (at.writes > 0) {
        // Each write holds the readers out while it takes the line and
        // writes the record, and then each reader takes the record back, a
        // transfer and a read of it: a share of the time the reads stretch by.
        const double transfer = costs.transferns.value;
        const double share = std::min(mostwritershare, static_cast<double>(at.writes) * 2 *
                                                           (transfer + costs.readns.value) / nspersecond);
        result.terms.writerns = time.totalns.value * share / (1 - share);
    }
    const double total = totalof(result.terms);
    if (total > 0) {
        result.rate = figure{nspersecond / total, true};
    }
    return result;
}

modelcheck checkprediction(const kindinfo &kind, const prediction &predicted, const observed &measured,
                           const observed &control, const workload &at)
{
    modelcheck check;
    // A kind that read nothing is a miss like any other, not a figure unknown.
    if (!predicted.rate.known || !measured.rate.known || predicted.rate.value <= 0 || measured.rate.value < 0) {
        return check;
    }
    check.ratio = figure{measured.rate.value / predicted.rate.value, true};
    check.miss = check.ratio.value < 1 / missfactor || check.ratio.value > missfactor;
    if (!check.miss) {
        return check;
    }
    // What was measured, term by term: the hold and the copy as the control
    // read them at the workload, split as predicted; the writer as predicted.
    const modelterms &p = predicted.terms;
    modelterms m = p;
    const double work = p.holdns + p.copyns;
    if (control.rate.known && control.rate.value > 0 && work > 0) {
        const double readers = kind.steps.exclusive ? static_cast<double>(at.readers) : 1;
        const double controlwork = readers * nspersecond / control.rate.value;
        m.holdns = controlwork * p.holdns / work;
        m.copyns = controlwork * p.copyns / work;
    }
    const double measuredtotal = nspersecond / measured.rate.value;
    // A writer that copies works beside the readers, not in their way.
    if (at.writes > 0 && !kind.copies && measured.writershare.known && control.writershare.known) {
        m.writerns = measuredtotal * std::max(0.0, measured.writershare.value - control.writershare.value);
    }
    m.transferns = std::max(0.0, measuredtotal - m.holdns - m.copyns - m.writerns);
    // By time, not by share: the shares' differences sum to nothing, so
    // where two terms move the two always differ alike.
    const std::array<double, 4> was = termsof(p);
    const std::array<double, 4> is = termsof(m);
    double most = -1;
    for (std::size_t term = 0; term < was.size(); ++term) {
        const double differs = std::abs(is[term] - was[term]);
        if (differs > most) {
            most = differs;
            check.wrong = static_cast<modelterm>(term);
        }
    }
    return check;
}
