#pragma once

// The kinds as the analysis sees them: what each says of itself, and which
// are the two weighed against each other, the mutex and reader-first.

#include "companions/crossover/records.hpp"
#include "locks/kinds.hpp"

#include <tuple>
#include <type_traits>
#include <vector>

template <class... Kinds> std::vector<kindinfo> kindinfosof(std::tuple<Kinds...> * /*kinds*/)
{
    return {kindinfo{.name = Kinds::traits.name,
                     .readwritesshared = Kinds::traits.readwritesshared,
                     .sleepsbesidewriter = Kinds::traits.sleepsbesidewriter,
                     .control = !Kinds::traits.whole,
                     .mutex = std::is_same_v<Kinds, mutexkind>,
                     .readerfirst = std::is_same_v<Kinds, readerfirstkind>,
                     .mostbytes = Kinds::traits.mostbytes,
                     .retries = Kinds::traits.retries,
                     .copies = Kinds::traits.copies,
                     .steps = Kinds::traits.steps}...};
}

// Every kind crossover measures, in the tables' order.
inline std::vector<kindinfo> kindinfos()
{
    return kindinfosof(static_cast<measuredkinds *>(nullptr));
}
