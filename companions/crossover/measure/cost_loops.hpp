#pragma once

// The loops that time the machine's costs, templates on the clock, the
// operation and the word, so that a measure passes the real ones, inlined,
// and a test its own, which count what each loop does.

#include "common/read_steps.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Batches of count calls of op, each timed between two readings of clock:
// each batch's time an op, most of them, or fewer once clock passes
// deadline, one at least.
template <class clock_type, class op_type>
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a time, then two counts, each named for what it counts
std::vector<double> timed_batches(clock_type clock, std::int64_t deadline, std::size_t most, std::int64_t count,
                                  op_type op)
{
    std::vector<double> each;
    each.reserve(most);
    while (each.size() < most && (each.empty() || clock() < deadline)) {
        const std::int64_t began = clock();
        for (std::int64_t i = 0; i < count; ++i) {
            op();
        }
        each.push_back(static_cast<double>(clock() - began) / static_cast<double>(count));
    }
    return each;
}

// The shared word changed by by, as a read of the kind changes it: a
// fetch-add, or a compare-exchange made again until no other reader
// changed the word first.
template <class word_type> void change_word(word_type *word, shared_change change, std::int64_t by)
{
    if (change == shared_change::add) {
        word->fetch_add(by, std::memory_order_acq_rel);
        return;
    }
    std::int64_t seen = word->load(std::memory_order_relaxed);
    while (!word->compare_exchange_weak(seen, seen + by, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

// One read of the shared line's game: the word changed on the way into the
// read and back on the way out, hold() between.
template <class word_type, class hold_type> void shared_line_read(word_type *word, shared_change change, hold_type hold)
{
    change_word(word, change, 1);
    hold();
    change_word(word, change, -1);
}
