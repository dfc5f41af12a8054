// The memory order of seq_pair.hpp, checked by Relacy on the header itself:
// one writer exchanges the pair, or writes the record of several words, a
// few times while two readers read it, or two writers while one reader
// does, under Relacy's model of the C++ memory model, which lets a load see
// any store that order allows. Every read of the pair must sum to 102,
// every read of the record be one write's. And the copy-on-write kinds'
// publication under the same writers' lock, two writers and a reader.

// The policy comes first, and Relacy's header with it (relacy_policy.hpp).
#include "tests/relacy/relacy_policy.hpp"

#include "locks/seq_pair.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// An odd number of exchanges, which leaves the pair exchanged.
constexpr int exchanges = 3;
static_assert(exchanges % 2 == 1);
constexpr int reads = 2;

// The exchanges of a writer, one of writers: three in all, the first
// writer making what the others leave over.
constexpr int exchanges_of(unsigned index, unsigned writers)
{
    return index == 0 ? exchanges - static_cast<int>(writers - 1) : 1;
}

// The first writers threads write, the others read.
template <class pair_type, unsigned writers = 1> struct racing_reads
    : rl::test_suite<racing_reads<pair_type, writers>, 3> {
    pair_type pair;

    void before() { pair.set(12, 90); }

    void thread(unsigned index)
    {
        if (index < writers) {
            for (int i = 0; i < exchanges_of(index, writers); ++i) {
                pair.exchange();
            }
            return;
        }
        for (int i = 0; i < reads; ++i) {
            std::uint64_t retries = 0;
            const int sum = pair.read([] {}, &retries);
            RL_ASSERT(sum == 102);
        }
    }

    void after()
    {
        int x = 0;
        int y = 0;
        pair.peek(&x, &y);
        RL_ASSERT(x == 90);
        RL_ASSERT(y == 12);
    }
};

// The record's sequence lock, the first writers threads writing, the
// others reading: every read is one write's record whole, no older than the
// reader's last, and no write lost to another's.
template <std::size_t words, unsigned writers = 1> struct racing_records
    : rl::test_suite<racing_records<words, writers>, 3> {
    static constexpr int first_mark = 7;
    seqlock_record<relacy_policy, words> record;

    void before() { record.set(first_mark); }

    void thread(unsigned index)
    {
        if (index < writers) {
            for (int i = 0; i < exchanges_of(index, writers); ++i) {
                record.write();
            }
            return;
        }
        int last = first_mark;
        for (int i = 0; i < reads; ++i) {
            std::uint64_t retries = 0;
            const int mark = record.read([] {}, &retries);
            RL_ASSERT(mark != torn_mark);
            RL_ASSERT(mark >= last && mark <= first_mark + exchanges);
            last = mark;
        }
    }

    void after() { RL_ASSERT(record.peek() == first_mark + exchanges); }
};

// The copy-on-write kinds' publication (copy_ledger.hpp, rcu_kind.hpp), two
// writers and a reader: under the writers' lock each writer takes the next
// mark, fills a fresh copy with it and exchanges it for the published one,
// release; the reader loads the published copy, acquire, and reads its
// words. The library's grace period cannot run here, nor can the copies be
// allocated (Relacy's new is not the one its delete frees): the copy of
// mark m is the m-th of a pool, never reused, so that two writers given
// one mark write one copy, a race Relacy names. Plain words, so that a
// read of a copy not yet wholly written is one too.
struct published_copies : rl::test_suite<published_copies, 3> {
    static constexpr std::size_t word_count = 3;
    struct copy {
        std::array<rl::var<int>, word_count> words;
    };

    writer_spin<relacy_policy> writers;
    rl::var<int> written;
    std::array<copy, exchanges + 1> pool;
    rl::atomic<copy *> current;

    copy *fresh(int mark)
    {
        copy &made = pool.at(static_cast<std::size_t>(mark));
        // A word is set through its proxy, which cppcheck takes for a read.
        // cppcheck-suppress constVariable
        for (auto &word : made.words) {
            word(RL_INFO) = mark;
        }
        return &made;
    }

    void before()
    {
        written(RL_INFO) = 0;
        current.store(fresh(0), rl::mo_relaxed, RL_INFO);
    }

    void thread(unsigned index)
    {
        if (index < 2) {
            for (int i = 0; i < exchanges_of(index, 2); ++i) {
                writers.lock();
                written(RL_INFO) = next_mark(written(RL_INFO));
                current.exchange(fresh(written(RL_INFO)), rl::mo_release, RL_INFO);
                writers.unlock();
            }
            return;
        }
        int last = 0;
        for (int i = 0; i < reads; ++i) {
            const copy *now = current.load(rl::mo_acquire, RL_INFO);
            const int mark = mark_of_words(word_count, [now](std::size_t w) { return now->words.at(w)(RL_INFO); });
            RL_ASSERT(mark != torn_mark);
            RL_ASSERT(mark >= last && mark <= exchanges);
            last = mark;
        }
    }

    void after() { RL_ASSERT(current.load(rl::mo_relaxed, RL_INFO)->words.front()(RL_INFO) == exchanges); }
};

} // namespace

int main(int argc, char **argv)
{
    if (!bound_processor_time("seqpair_relacy")) {
        return EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "seqlock") == 0) {
        return check<racing_reads<seqlock_pair<relacy_policy>>>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "oneword") == 0) {
        return check<racing_reads<one_word_pair<relacy_policy>>>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "seqrecord") == 0) {
        return check<racing_records<3>>() && check<racing_records<4>>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "seqwriters") == 0) {
        return check<racing_reads<seqlock_pair<relacy_policy>, 2>>() && check<racing_records<3, 2>>() ? EXIT_SUCCESS
                                                                                                      : EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "onewordwriters") == 0) {
        return check<racing_reads<one_word_pair<relacy_policy>, 2>>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (argc == 2 && std::strcmp(argv[1], "copywriters") == 0) {
        return check<published_copies>() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    std::cerr << "usage: seqpair_relacy seqlock|oneword|seqrecord|seqwriters|onewordwriters|copywriters\n";
    return 2;
}
