#pragma once

// The reader threads: each waits in the pool for a case, reads through its
// window under the case's kind, and replies with what it saw; and the
// writers, which write through a window that has writes, each on its plan.

#include "companions/crossover/readerpool.hpp"
#include "locks/kinds.hpp"

#include <pthread.h>

#include <array>
#include <cstddef>
#include <tuple>
#include <vector>

// The kind of a case that is the bare loop: one past the measured kinds.
constexpr std::size_t kindcount = std::tuple_size_v<measuredkinds>;

// Every kind at each record size the sweep reads, in recordsizes' order:
// the pair, then records of 64, 1,024 and 16,384 bytes.
using sizedkinds = std::tuple<kindsat<2>, kindsat<16>, kindsat<256>, kindsat<4'096>>;
constexpr std::array<std::size_t, 4> recordwords{2, 16, 256, 4'096};
static_assert(std::tuple_size_v<sizedkinds> == recordwords.size());

// What a reader thread is given: where to meet, what to read, and which
// reader it is.
struct Readerseat {
    Readerpool *pool = nullptr;
    sizedkinds *kinds = nullptr;
    std::size_t index = 0;
};

// The reader threads, each on a processor of its own, and the writers.
struct Readercrew {
    std::array<pthread_t, maxreaders> threads{};
    std::array<Readerseat, maxreaders> seats{};
    std::size_t count = 0;
    std::array<pthread_t, maxwriters> writers{};
    std::array<Readerseat, maxwriters> writerseats{};
    std::size_t writing = 0; // the writers started
};

// Starts count readers, pinning this thread to places[0] and the readers to
// the places after it, round the list; and, where there is a place for each
// beside the coordinator's and a reader's, the writers, on the last: no
// reader of a case with writes uses them.
void startreaders(Readercrew *crew, std::size_t count, std::size_t writer_count, const std::vector<int> &places,
                  Readerpool *pool, sizedkinds *kinds);

// Whether that many writers run beside the readers on that many places.
constexpr bool haswriter(std::size_t places, std::size_t writers = 1)
{
    return places >= 2 + writers;
}

// Waits for every reader and writer to end, once the pool is told to quit.
void joinreaders(const Readercrew &crew);
