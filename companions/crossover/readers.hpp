#pragma once

// The reader threads: each waits in the pool for a case, reads through its
// window under the case's kind, and replies with what it saw.

#include "companions/crossover/readerpool.hpp"
#include "locks/kinds.hpp"

#include <pthread.h>

#include <array>
#include <cstddef>
#include <tuple>
#include <vector>

// The kind of a case that is the bare loop: one past the measured kinds.
constexpr std::size_t kindcount = std::tuple_size_v<measuredkinds>;

// What a reader thread is given: where to meet, what to read, and which
// reader it is.
struct Readerseat {
    Readerpool *pool = nullptr;
    measuredkinds *pairs = nullptr;
    std::size_t index = 0;
};

// The reader threads, each on a processor of its own.
struct Readercrew {
    std::array<pthread_t, maxreaders> threads{};
    std::array<Readerseat, maxreaders> seats{};
    std::size_t count = 0;
};

// Starts count readers, pinning this thread to places[0] and the readers to
// the places after it, round the list.
void startreaders(Readercrew *crew, std::size_t count, const std::vector<int> &places, Readerpool *pool,
                  measuredkinds *pairs);

// Waits for every reader to end, once the pool is told to quit.
void joinreaders(const Readercrew &crew);
