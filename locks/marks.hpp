#pragma once

// The marks a write sets every word of a record to (record.hpp,
// seqpair.hpp): apart from record.hpp, so that seqpair.hpp, under the model
// checker too, takes them with no std::atomic beside its policy's.

#include <limits>

// The mark a read gives when its words carry more than one write's mark: no
// write's mark, every one being 0 or more.
constexpr int tornmark = -1;

// The mark of the write after mark, wrapping past the greatest int to 0.
constexpr int nextmark(int mark)
{
    return mark == std::numeric_limits<int>::max() ? 0 : mark + 1;
}
