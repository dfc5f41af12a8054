#pragma once

// The marks a write sets every word of a record to (record.hpp,
// seqpair.hpp): apart from record.hpp, so that seqpair.hpp, under the model
// checker too, takes them with no std::atomic beside its policy's.

#include <cstddef>
#include <limits>

// The mark a read gives when its words carry more than one write's mark: no
// write's mark, every one being 0 or more.
constexpr int tornmark = -1;

// The mark of the write after mark, wrapping past the greatest int to 0.
constexpr int nextmark(int mark)
{
    return mark == std::numeric_limits<int>::max() ? 0 : mark + 1;
}

// The mark that all count words carry, or tornmark, where load(i) gives the
// i-th word. Loads every word whatever it finds, so that a read costs the
// same torn or whole.
template <class Load> constexpr int markofwords(std::size_t count, Load load)
{
    const int first = load(0);
    unsigned differ = 0;
    for (std::size_t i = 1; i < count; ++i) {
        differ |= static_cast<unsigned>(load(i) ^ first);
    }
    return differ == 0 ? first : tornmark;
}
