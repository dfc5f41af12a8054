#pragma once

// A reader's window, read in batches: a template on the clock and the read,
// so that in the reader the kind's own read is inlined in the loop, and a
// test drives the loop with a clock of its own.

#include "companions/crossover/measure/schedule.hpp"
#include "locks/kind.hpp"

#include <cstdint>

// What a reader's reads saw: the sum of their values, kept so that the
// reads are made, the reads made again, and those that saw parts of two
// writes.
struct read_tally {
    unsigned seen = 0;
    std::uint64_t retries = 0;
    std::uint64_t torn = 0;
};

// One read of the kind through handle, inside() within it, tallied.
template <class kind_type, class inside_type>
void tally_read(kind_type &kind, typename kind_type::reader_handle &handle, inside_type inside, read_tally *tally)
{
    const int value = kind.read(handle, inside, &tally->retries);
    tally->seen += static_cast<unsigned>(value);
    tally->torn += whole_value(kind_type::traits, value) ? 0U : 1U;
}

// A batch of reads doubles while it takes less than short_batch_ns, up to
// longest_batch reads, and halves once it takes more than long_batch_ns.
constexpr std::int64_t short_batch_ns = 1'000;
constexpr std::int64_t long_batch_ns = 4'000;
constexpr std::uint64_t longest_batch = 65'536;

// Reads for the window, and returns the reads of the batches that begin
// inside it. The clock is read once a batch, and a batch is kept between one
// and four microseconds long, so that the clock costs little beside the
// shortest read. Before the window opens the reads are made but not
// counted, so that the batch has its length by then. opened() and closed()
// are called at the clock reads that find the window open and then closed.
// Past the end a reader goes on until all_passed(), so that none gains from
// the others having stopped, but only for the grace: a reader that never
// came does not keep the others spinning.
template <class clock_type, class read_type, class opened_type, class closed_type, class passed_type>
std::uint64_t read_batches(window_times times, clock_type clock, read_type read, opened_type opened, closed_type closed,
                           passed_type all_passed)
{
    std::uint64_t batch = 1;
    const auto read_batch = [&](std::int64_t began) {
        for (std::uint64_t i = 0; i < batch; ++i) {
            read();
        }
        const std::int64_t now = clock();
        if (now - began < short_batch_ns && batch < longest_batch) {
            batch *= 2;
        } else if (now - began > long_batch_ns && batch > 1) {
            batch /= 2;
        }
        return now;
    };
    std::int64_t now = clock();
    while (now < times.start) {
        now = read_batch(now);
    }
    opened();
    std::uint64_t counted = 0;
    while (now < times.end) {
        counted += batch;
        now = read_batch(now);
    }
    closed();
    while (!all_passed() && now < times.end + times.grace) {
        now = read_batch(now);
    }
    return counted;
}
