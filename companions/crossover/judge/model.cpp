// The model's prediction of a kind's reads a second, term by term, from
// the machine's costs at a workload, and the prediction checked against
// what was measured.

#include "companions/crossover/judge/model.hpp"

#include "common/median.hpp"
#include "common/units.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace {

// A second in ns, for the rates.
constexpr auto second_ns = static_cast<double>(ns_per_second);

// A record's word: the record is read word by word.
constexpr long word_bytes = sizeof(int);

// The time of a read for all the readers together, the writer aside, and
// of it the hold's part and the record's read's (the guard's own steps are
// the rest); with one read's own length. Unknown where a cost it needs is.
struct read_time {
    figure total_ns;
    double hold = 0;
    double copy = 0;
    double between = 0; // the work between reads that the readers' cycle does not hide
    double one_ns = 0;  // one read's own length, from its start to its end
};

// The shared word's line at the workload, as measured: the pair of steps a
// read makes on it, with the hold between, for all the readers together.
figure shared_line(const read_steps &steps, const model_costs_type &costs)
{
    switch (steps.change) {
    case shared_change::none:
        break;
    case shared_change::exchange:
        return costs.exchange_ns;
    case shared_change::add:
        return costs.add_ns;
    }
    return figure{0, true};
}

read_time held_time_of(const read_steps &steps, const workload_model &at, const model_costs_type &costs)
{
    const auto n = static_cast<double>(at.readers);
    const auto h = static_cast<double>(at.hold_ns);
    const double r = costs.read_ns.value;
    // A word's load as one of the record's words.
    const double word = r * static_cast<double>(word_bytes) / static_cast<double>(std::max(at.bytes, word_bytes));
    const double own =
        steps.atomics * costs.atomic_ns.value + steps.barriers * costs.barrier_ns.value + steps.word_loads * word;
    if (steps.exclusive) {
        // The readers take turns: the hold, the read and the steps one after
        // another.
        read_time one{.total_ns = figure{h + r + own, true}, .hold = h, .copy = r, .one_ns = h + r + own};
        if (at.readers <= 1) {
            return one;
        }
        // Where the work inside lasts as long as the line's own time a read,
        // the next reader is waiting when the holder lets go: the line moves
        // on every read. With less, a holder often takes the lock again
        // before the line leaves, the line's contended rate bounds the reads,
        // and a waiter is queued after a share of them that grows with the
        // work inside.
        const figure line = shared_line(steps, costs);
        const double inside = h + r;
        const double queued = line.known && line.value > 0 ? std::min(1.0, inside / line.value) : (h > 0 ? 1 : 0);
        if (queued >= 1) {
            one.total_ns = figure{inside + own + costs.transfer_ns.value, costs.transfer_ns.known};
            return one;
        }
        one.total_ns = figure{std::max(inside + own, line.value + r) + queued * costs.transfer_ns.value,
                              line.known && (queued == 0 || costs.transfer_ns.known)};
        return one;
    }
    // The readers run side by side, each at its own pace, its loop around
    // each read with it, unless one line that every read needs bounds them
    // all. A reader's loop runs beside the others' turns, so not above.
    const double loop = costs.loop_ns.known ? costs.loop_ns.value : 0;
    // The loop is counted with the read, as the control's time a read, which
    // check_prediction splits into the hold and the copy, holds it.
    // The work between reads runs beside the others' reads, and is each
    // reader's own time as the hold is.
    const auto b = static_cast<double>(at.between_ns);
    read_time all{.total_ns = figure{(h + r + own + loop + b) / n, true},
                  .hold = h / n,
                  .copy = (r + loop) / n,
                  .between = b / n,
                  .one_ns = h + r + own};
    const figure line = shared_line(steps, costs);
    all.total_ns = figure{std::max(all.total_ns.value, line.value + r / n), line.known};
    if (steps.handoffs > 0 && at.readers > 1) {
        all.total_ns = figure{std::max(all.total_ns.value, steps.handoffs * costs.transfer_ns.value),
                              all.total_ns.known && costs.transfer_ns.known};
    }
    return all;
}

// The time of a read with the work between reads. The readers that take
// turns do that work beside the holder's turn: it bounds them only where a
// reader's whole cycle, its turn and its work between, over the readers
// outlasts a turn, and then the lock waits idle for the difference.
read_time read_time_of(const read_steps &steps, const workload_model &at, const model_costs_type &costs)
{
    read_time time = held_time_of(steps, at, costs);
    if (!steps.exclusive || at.between_ns <= 0 || !time.total_ns.known) {
        return time;
    }
    const double turn = time.total_ns.value;
    const double cycle = (turn + static_cast<double>(at.between_ns)) / static_cast<double>(at.readers);
    if (cycle > turn) {
        time.between = cycle - turn;
        time.total_ns.value = cycle;
    }
    return time;
}

// A read under a read bias while writes come: each write scans the slots,
// a word's load each, and waits out a read under way; the bias then stays
// off for bias_inhibit times that, and a read meanwhile looks at the bias
// and takes the plain lock. The share of the time it is off weighs the two.
read_time biased_read_time(const read_steps &steps, const workload_model &at, const model_costs_type &costs,
                           const read_time &biased)
{
    const double word =
        costs.read_ns.value * static_cast<double>(word_bytes) / static_cast<double>(std::max(at.bytes, word_bytes));
    const double revoke = steps.bias_slots * word + biased.one_ns;
    const double off = std::min(1.0, static_cast<double>(at.writes) / second_ns * (1 + steps.bias_inhibit) * revoke);
    const read_time locked = read_time_of(read_steps{.word_loads = steps.word_loads}, at, costs);
    if (!locked.total_ns.known) {
        return locked;
    }
    const auto weigh = [off](double on, double plain) { return (1 - off) * on + off * plain; };
    return read_time{.total_ns = figure{weigh(biased.total_ns.value, locked.total_ns.value), true},
                     .hold = biased.hold,
                     .copy = biased.copy,
                     .between = biased.between,
                     .one_ns = weigh(biased.one_ns, locked.one_ns)};
}

double total_of(const model_terms &terms)
{
    return terms.transfer_ns + terms.hold_ns + terms.writer_ns + terms.copy_ns + terms.retry_ns + terms.between_ns;
}

std::array<double, 6> terms_of(const model_terms &terms)
{
    return {terms.transfer_ns, terms.hold_ns, terms.writer_ns, terms.copy_ns, terms.retry_ns, terms.between_ns};
}

// A share of the time, s, as the time it adds to the rest: s / (1 - s) of it.
double stretch_of(double share)
{
    const double held = std::min(most_writer_share, share);
    return held / (1 - held);
}

} // namespace

model_term steps_term(const kind_info &kind)
{
    return kind.reads_write_shared ? model_term::transfer : model_term::steps;
}

bool holds_readers_out(const kind_info &kind)
{
    return !kind.control && !kind.copies && !kind.retries && (kind.steps.exclusive || kind.steps.atomics > 0);
}

model_costs_type costs_at(const model_machine &machine, const workload_model &at)
{
    model_costs_type costs{.transfer_ns = machine.transfer_ns,
                           .atomic_ns = machine.atomic_ns,
                           .barrier_ns = machine.barrier_ns,
                           .read_ns = {},
                           .loop_ns = machine.loop_ns,
                           .exchange_ns = {},
                           .add_ns = {},
                           .wake_ns = machine.wake_ns};
    for (const record_cost &read : machine.reads) {
        if (read.bytes == at.bytes) {
            costs.read_ns = read.read_ns;
        }
    }
    for (const line_cost &line : machine.lines) {
        if (line.hold_ns == at.hold_ns && line.readers == at.readers && line.between_ns == at.between_ns) {
            costs.exchange_ns = line.exchange_ns;
            costs.add_ns = line.add_ns;
        }
    }
    return costs;
}

prediction predict(const kind_info &kind, const workload_model &at, const model_costs_type &costs)
{
    prediction result;
    if (at.readers < 1 || !costs.atomic_ns.known || !costs.barrier_ns.known || !costs.read_ns.known) {
        return result;
    }
    read_time time = read_time_of(kind.steps, at, costs);
    if (time.total_ns.known && at.writes > 0 && kind.steps.bias_slots > 0) {
        time = biased_read_time(kind.steps, at, costs, time);
    }
    if (!time.total_ns.known) {
        return result;
    }
    result.terms.hold_ns = time.hold;
    result.terms.copy_ns = time.copy;
    result.terms.between_ns = time.between;
    result.terms.transfer_ns = time.total_ns.value - time.hold - time.copy - time.between;
    if (at.writes > 0 && !costs.transfer_ns.known) {
        return prediction{};
    }
    // A write takes the record's line to the writer and writes the record.
    const double write = costs.transfer_ns.value + costs.read_ns.value;
    const double writes = static_cast<double>(at.writes) / second_ns;
    if (at.writes > 0 && holds_readers_out(kind)) {
        // The writer waits out the reads under way, the readers that end
        // theirs held out behind it meanwhile, then writes; readers asleep
        // behind it run again only once woken. The share of the time they
        // are held out is the share the reads stretch by.
        double out = time.one_ns + write;
        if (kind.sleeps_beside_writer) {
            if (!costs.wake_ns.known) {
                return prediction{};
            }
            out += costs.wake_ns.value;
        }
        result.terms.writer_ns = time.total_ns.value * stretch_of(writes * out);
    } else if (at.writes > 0 && kind.retries) {
        // The readers read on beside the write, and a read that overlaps
        // it, begun while it runs or running when it begins, is made again.
        result.terms.retry_ns = time.total_ns.value * stretch_of(writes * (time.one_ns + write));
    }
    const double total = total_of(result.terms);
    if (total > 0) {
        result.rate = figure{second_ns / total, true};
    }
    return result;
}

model_check check_prediction(const kind_info &kind, const prediction &predicted, const observed &measured,
                             const observed &control, const workload_model &at)
{
    model_check check;
    // A kind that read nothing is a miss like any other, not a figure unknown.
    if (!predicted.rate.known || !measured.rate.known || predicted.rate.value <= 0 || measured.rate.value < 0) {
        return check;
    }
    check.ratio = figure{measured.rate.value / predicted.rate.value, true};
    check.miss = check.ratio.value < 1 / miss_factor || check.ratio.value > miss_factor;
    if (!check.miss) {
        return check;
    }
    // What was measured, term by term: the hold and the copy as the control
    // read them at the workload, split as predicted; the writer as predicted.
    const model_terms &p = predicted.terms;
    model_terms m = p;
    const double work = p.hold_ns + p.copy_ns;
    if (control.rate.known && control.rate.value > 0 && work > 0) {
        const double readers = kind.steps.exclusive ? static_cast<double>(at.readers) : 1;
        const double control_work = readers * second_ns / control.rate.value;
        m.hold_ns = control_work * p.hold_ns / work;
        m.copy_ns = control_work * p.copy_ns / work;
    }
    const double measured_total = second_ns / measured.rate.value;
    // Each read made 1 + retries times: retries of every 1 + retries.
    if (kind.retries && measured.retries.known && measured.retries.value >= 0) {
        m.retry_ns = measured_total * measured.retries.value / (1 + measured.retries.value);
    }
    const double rest = std::max(0.0, measured_total - m.hold_ns - m.copy_ns - m.retry_ns - m.between_ns);
    const bool in_way = at.writes > 0 && holds_readers_out(kind);
    if (in_way && kind.sleeps_beside_writer) {
        // Asleep, the readers and the writer burn no processor time: the
        // writer's part is what the steps, as predicted, leave.
        m.writer_ns = std::max(0.0, rest - p.transfer_ns);
    } else if (in_way && measured.writer_share.known && control.writer_share.known) {
        m.writer_ns = measured_total * std::max(0.0, measured.writer_share.value - control.writer_share.value);
    }
    m.transfer_ns = std::max(0.0, rest - m.writer_ns);
    // By time, not by share: the shares' differences sum to nothing, so
    // where two terms move the two always differ alike.
    const std::array<double, 6> was = terms_of(p);
    const std::array<double, 6> is = terms_of(m);
    double most = -1;
    for (std::size_t term = 0; term < was.size(); ++term) {
        const double differs = std::abs(is[term] - was[term]);
        if (differs > most) {
            most = differs;
            check.wrong = static_cast<model_term>(term);
        }
    }
    if (check.wrong == model_term::transfer) {
        check.wrong = steps_term(kind);
    }
    return check;
}
