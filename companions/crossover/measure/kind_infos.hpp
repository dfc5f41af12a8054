#pragma once

// The kinds as the analysis sees them: what each says of itself, and which
// are the two weighed against each other, the mutex and reader-first.

#include "companions/crossover/records.hpp"
#include "locks/kinds.hpp"

#include <tuple>
#include <type_traits>
#include <vector>

template <class... Kinds> std::vector<kind_info> kind_infos_of(std::tuple<Kinds...> * /*kinds*/)
{
    return {kind_info{.name = Kinds::traits.name,
                      .reads_write_shared = Kinds::traits.reads_write_shared,
                      .sleeps_beside_writer = Kinds::traits.sleeps_beside_writer,
                      .control = !Kinds::traits.whole,
                      .mutex = std::is_same_v<Kinds, mutex_kind>,
                      .reader_first = std::is_same_v<Kinds, reader_first_kind>,
                      .most_bytes = Kinds::traits.most_bytes,
                      .retries = Kinds::traits.retries,
                      .copies = Kinds::traits.copies,
                      .steps = Kinds::traits.steps}...};
}

// Every kind crossover measures, in the tables' order.
inline std::vector<kind_info> kind_infos()
{
    return kind_infos_of(static_cast<measured_kinds *>(nullptr));
}
