#pragma once

// What the copy-on-write kinds share of their writes: the counts of their
// copies and the mark of the last one published. Each kind keeps its own
// published copy, and says what guards it.

#include "locks/marks.hpp"
#include "locks/record.hpp"
#include "locks/seq_pair.hpp"
#include "locks/std_policy.hpp"

#include <cstddef>

class copy_ledger {
public:
    [[nodiscard]] const copy_counts &copies() const { return counts_; }

protected:
    // A copy's first and last words, as peek gives them.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): first then last, as the pair's x then y
    template <class record_type> static void peek_of(const record_type &copy, int *first, int *last)
    {
        *first = copy.first();
        *last = copy.last();
    }
    // Setup's, before any thread shares the kind: the counts begin again,
    // and publish(mark) publishes the first copy.
    template <class publish_type> void publish_first(publish_type publish)
    {
        counts_.reset();
        written_ = 0;
        publish(written_);
        counts_.one_published();
    }
    // An exchange's, one writer at a time: publish(mark) publishes the copy
    // of the next mark, so that marks go up in the order readers find them.
    template <class publish_type> void publish_next(publish_type publish)
    {
        writers_.lock();
        written_ = next_mark(written_);
        publish(written_);
        counts_.one_published();
        writers_.unlock();
    }
    [[nodiscard]] copy_counts &counts() { return counts_; }

private:
    copy_counts counts_;
    writer_spin<std_policy> writers_;
    int written_ = 0; // the last mark published: guarded by writers_
};
