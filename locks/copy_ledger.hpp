#pragma once

// What the copy-on-write kinds share of their writes: the counts of their
// copies and the mark of the last one published. Each kind keeps its own
// published copy, and says what guards it.

#include "locks/marks.hpp"
#include "locks/record.hpp"
#include "locks/seq_pair.hpp"
#include "locks/std_policy.hpp"

#include <cstddef>

class copyledger {
public:
    [[nodiscard]] const copycounts &copies() const { return counts_; }

protected:
    // A copy's first and last words, as peek gives them.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    template <class Record> static void peekof(const Record &copy, int *first, int *last)
    {
        *first = copy.first();
        *last = copy.last();
    }
    // Setup's, before any thread shares the kind: the counts begin again,
    // and publish(mark) publishes the first copy.
    template <class Publish> void publishfirst(Publish publish)
    {
        counts_.reset();
        written_ = 0;
        publish(written_);
        counts_.onepublished();
    }
    // An exchange's, one writer at a time: publish(mark) publishes the copy
    // of the next mark, so that marks go up in the order readers find them.
    template <class Publish> void publishnext(Publish publish)
    {
        writers_.lock();
        written_ = nextmark(written_);
        publish(written_);
        counts_.onepublished();
        writers_.unlock();
    }
    [[nodiscard]] copycounts &counts() { return counts_; }

private:
    copycounts counts_;
    writerspin<stdpolicy> writers_;
    int written_ = 0; // the last mark published: guarded by writers_
};
