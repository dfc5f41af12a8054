#pragma once

// The reader threads: each waits in the pool for a case, reads through its
// window under the case's kind, and replies with what it saw; and the
// writers, which write through a window that has writes, each on its plan.

#include "companions/crossover/measure/reader_pool.hpp"
#include "locks/kinds.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <tuple>
#include <vector>

// The kind of a case that is the bare loop: one past the measured kinds.
constexpr std::size_t kind_count = std::tuple_size_v<measured_kinds>;

// The pair's bytes: a record of this many or fewer is read as the pair.
constexpr long pair_bytes = 8;

// Every kind the run reads: the pair's, and a set over each record size
// past the pair's that it reads, each sized when made. A case's size is 0
// for the pair, or one more than its set's place in sized.
struct run_kinds {
    measured_kinds pair;
    std::vector<std::unique_ptr<sized_kinds>> sized;
    std::vector<long> bytes; // of each set of sized
};

// The case's size for a record of that many bytes, given the bytes of
// each set of sized kinds in order: 0 for the pair's; one past the sets
// where there is none of that size.
inline std::size_t size_index(const std::vector<long> &sized_bytes, long bytes)
{
    if (bytes <= pair_bytes) {
        return 0;
    }
    return static_cast<std::size_t>(std::find(sized_bytes.begin(), sized_bytes.end(), bytes) - sized_bytes.begin()) + 1;
}

// The same, of the run's kinds.
std::size_t size_of_record(const run_kinds &kinds, long bytes);

// The bytes a case of that size reads.
long record_bytes(const run_kinds &kinds, std::size_t size);

// Makes, sizes and adds a set of kinds for each size in bytes past the
// pair's that kinds has not; not yet set up.
void add_sizes(run_kinds *kinds, const std::vector<long> &bytes);

// What a reader thread is given: where to meet, what to read, and which
// reader it is.
struct reader_seat {
    reader_pool *pool = nullptr;
    run_kinds *kinds = nullptr;
    std::size_t index = 0;
};

// The reader threads, each on a processor of its own, and the writers.
struct reader_crew {
    std::array<pthread_t, max_readers> threads{};
    std::array<reader_seat, max_readers> seats{};
    std::size_t count = 0;
    std::array<pthread_t, max_writers> writers{};
    std::array<reader_seat, max_writers> writer_seats{};
    std::size_t writing = 0; // the writers started
};

// Starts count readers, pinning this thread to places[0] and the readers to
// the places after it, round the list; and, where there is a place for each
// beside the coordinator's and a reader's, the writers, on the last: no
// reader of a case with writes uses them.
void start_readers(reader_crew *crew, std::size_t count, std::size_t writer_count, const std::vector<int> &places,
                   reader_pool *pool, run_kinds *kinds);

// Whether that many writers run beside the readers on that many places.
constexpr bool has_writer(std::size_t places, std::size_t writers = 1)
{
    return places >= 2 + writers;
}

// Waits for every reader and writer to end, once the pool is told to quit.
void join_readers(const reader_crew &crew);
