#pragma once

// The reader threads: each waits in the pool for a case, reads through its
// window under the case's kind, and replies with what it saw; and the
// writer, which writes through a window that has writes, on its plan.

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

// The reader threads, each on a processor of its own.
struct Readercrew {
    std::array<pthread_t, maxreaders> threads{};
    std::array<Readerseat, maxreaders> seats{};
    std::size_t count = 0;
    pthread_t writer{};
    Readerseat writerseat;
    bool writing = false; // the writer was started
};

// Starts count readers, pinning this thread to places[0] and the readers to
// the places after it, round the list; and, where there are three places or
// more, the writer, on the last: no reader of a case with writes uses it.
void startreaders(Readercrew *crew, std::size_t count, const std::vector<int> &places, Readerpool *pool,
                  sizedkinds *kinds);

// Whether a writer runs beside the readers on that many places.
constexpr bool haswriter(std::size_t places)
{
    return places >= 3;
}

// Waits for every reader and the writer to end, once the pool is told to quit.
void joinreaders(const Readercrew &crew);
