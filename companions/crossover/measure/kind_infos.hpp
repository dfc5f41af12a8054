#pragma once

// The kinds as the analysis sees them: what each says of itself, and which
// are the two weighed against each other, the mutex and reader-first.

#include "companions/crossover/records.hpp"
#include "locks/kinds.hpp"

#include <tuple>
#include <type_traits>
#include <vector>

template <class... kinds_type> std::vector<kind_info> kind_infos_of(std::tuple<kinds_type...> * /*kinds*/)
{
    return {kind_info{.name = kinds_type::traits.name,
                      .reads_write_shared = kinds_type::traits.reads_write_shared,
                      .sleeps_beside_writer = kinds_type::traits.sleeps_beside_writer,
                      .control = !kinds_type::traits.whole,
                      .mutex = std::is_same_v<kinds_type, mutex_kind>,
                      .reader_first = std::is_same_v<kinds_type, reader_first_kind>,
                      .most_bytes = kinds_type::traits.most_bytes,
                      .retries = kinds_type::traits.retries,
                      .copies = kinds_type::traits.copies,
                      .steps = kinds_type::traits.steps}...};
}

// Every kind crossover measures, in the tables' order.
inline std::vector<kind_info> kind_infos()
{
    return kind_infos_of(static_cast<measured_kinds *>(nullptr));
}
