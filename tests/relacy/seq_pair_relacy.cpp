// The memory order of seq_pair.hpp, checked by Relacy on the header itself:
// one writer exchanges the pair, or writes the record of several words, a
// few times while two readers read it, or two writers while one reader
// does, under Relacy's model of the C++ memory model, which lets a load see
// any store that order allows. Every read of the pair must sum to 102,
// every read of the record be one write's. And the copy-on-write kinds'
// publication under the same writers' lock, two writers and a reader.
//
// Relacy's header comes first: it takes over new, delete, malloc, free and
// the std::memory_order names with macros, and seq_pair.hpp, included after
// it, must still build, as it names no order but the policy's. Only
// <array>, which seq_pair.hpp takes and which deletes a function, comes
// before it, out of reach of its delete.

// clang-format off
#include <array>
#include <relacy/relacy.hpp>
// clang-format on

#include "locks/seq_pair.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Where a call was made, as Relacy's $ gives it where $ is written: a
// default argument, filled in at the call in seq_pair.hpp.
struct place {
    const char *function = __builtin_FUNCTION();
    const char *file = __builtin_FILE();
    unsigned line = __builtin_LINE();
};

// seq_pair.hpp's policy on Relacy's atomics. Each access carries the place in
// seq_pair.hpp that made it, so that a failure's history names the line.
struct relacy_policy {
    template <class t_type> using atomic = rl::atomic<t_type>;
    static constexpr rl::memory_order translate(memory_order_type how)
    {
        switch (how) {
        case memory_order_type::relaxed:
            return rl::mo_relaxed;
        case memory_order_type::acquire:
            return rl::mo_acquire;
        case memory_order_type::release:
            return rl::mo_release;
        case memory_order_type::acqrel:
            return rl::mo_acq_rel;
        case memory_order_type::seqcst:
            return rl::mo_seq_cst;
        }
        return rl::mo_seq_cst;
    }

    static rl::debug_info info(const place &where) { return {where.function, where.file, where.line}; }

    template <class t_type>
    static t_type load(const atomic<t_type> &from, memory_order_type how, const place &where = {})
    {
        return from.load(translate(how), info(where));
    }
    template <class t_type>
    static void store(atomic<t_type> &to, t_type value, memory_order_type how, const place &where = {})
    {
        to.store(value, translate(how), info(where));
    }
    template <class t_type>
    static t_type fetch_add(atomic<t_type> &to, t_type value, memory_order_type how, const place &where = {})
    {
        return to.fetch_add(value, translate(how), info(where));
    }
    template <class t_type> static bool compare_exchange(atomic<t_type> &to, t_type &expected, t_type desired,
                                                         memory_order_type how, const place &where = {})
    {
        return to.compare_exchange_strong(expected, desired, translate(how), info(where));
    }

    static void yield(const place &where = {}) { rl::yield(1, info(where)); }

    // A second writer inside the sequence lock is a failure of the check.
    [[noreturn]] static void second_writer(const char *kind)
    {
        rl::ctx().fail_test(kind, rl::test_result_user_assert_failed, RL_INFO);
        std::abort();
    }
};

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

template <class suite_type> bool check()
{
    rl::test_params params;
    params.search_type = rl::sched_random;
    params.iteration_count = 200'000;
    return rl::simulate<suite_type>(params);
}

// The check's bound, in processor time rather than wall time: a busy
// machine gives it less of a processor, not more work to do.
constexpr rlim_t cpu_seconds = APPLE_RELACY_CPU_SECONDS;

constexpr const char *past_bound = "seqpair_relacy: past its bound of processor time\n";

void stop_past_bound(int /*signal*/)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, past_bound, std::strlen(past_bound));
    _exit(EXIT_FAILURE);
}

// Past cpu_seconds of processor time, or a tighter bound already set, the
// kernel sends SIGXCPU, and the check ends with a line.
bool bound_processor_time()
{
    rlimit bound{};
    const bool known = getrlimit(RLIMIT_CPU, &bound) == 0;
    bound.rlim_cur = std::min(bound.rlim_cur, std::min(bound.rlim_max, cpu_seconds));
    if (!known || std::signal(SIGXCPU, stop_past_bound) == SIG_ERR || setrlimit(RLIMIT_CPU, &bound) != 0) {
        // The GNU strerror_r, safe from any thread; it may return a static
        // string rather than fill the buffer.
        std::array<char, 128> buffer{};
        std::cerr << "seqpair_relacy: cannot bound its processor time: "
                  << strerror_r(errno, buffer.data(), buffer.size()) << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!bound_processor_time()) {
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
