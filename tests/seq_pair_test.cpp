// The sequence lock and the one word on std::atomic, the pair and the record
// of several words: reads whole under racing writers, a read made again
// where a write overlaps it, the std policy's orders and compare-exchange,
// and a second writer, waited for or caught.

#include "locks/marks.hpp"
#include "locks/seq_pair.hpp"
#include "locks/std_policy.hpp"
#include "tests/racing_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace {

using std_seqlock = seqlock_pair<std_policy>;
using std_one_word = one_word_pair<std_policy>;

// The sequence lock and the one word on std::atomic, one suite for both.
template <class pair_type> class LockFreePairTest : public ::testing::Test {
};

class pair_names {
public:
    template <class pair_type> static std::string GetName(int /*index*/)
    {
        return std::is_same_v<pair_type, std_seqlock> ? "seqlock" : "oneword";
    }
};

using lock_free_pairs = ::testing::Types<std_seqlock, std_one_word>;
TYPED_TEST_SUITE(LockFreePairTest, lock_free_pairs, pair_names);

// Each half keeps its own value, sign and all, and the sum wraps as 32-bit
// addition does.
TYPED_TEST(LockFreePairTest, SetPeekReadAndExchangeAlone)
{
    using pair_type = TypeParam;
    struct pair_values {
        int x;
        int y;
        int sum;
    };
    constexpr std::array cases{
        pair_values{12, 90, 102},
        pair_values{-1, 5, 4},
        pair_values{5, -1, 4},
        pair_values{INT_MAX, 1, INT_MIN},
        pair_values{INT_MIN, -1, INT_MAX},
    };
    for (const pair_values &values : cases) {
        pair_type pair;
        pair.set(values.x, values.y);
        int x = 0;
        int y = 0;
        pair.peek(&x, &y);
        EXPECT_EQ(values.x, x);
        EXPECT_EQ(values.y, y);
        std::uint64_t retries = 0;
        int works = 0;
        EXPECT_EQ(values.sum, pair.read([&] { ++works; }, &retries));
        EXPECT_EQ(1, works);
        EXPECT_EQ(0U, retries);
        pair.exchange();
        pair.peek(&x, &y);
        EXPECT_EQ(values.y, x);
        EXPECT_EQ(values.x, y);
        pair.exchange();
        pair.peek(&x, &y);
        EXPECT_EQ(values.x, x);
        EXPECT_EQ(values.y, y);
    }
}

// An exchange made inside the read's work: the sequence lock makes the read
// again, work and all, and counts it; the one word's read is already whole.
TYPED_TEST(LockFreePairTest, ExchangeInsideTheWork)
{
    using pair_type = TypeParam;
    pair_type pair;
    pair.set(12, 90);
    std::uint64_t retries = 0;
    int works = 0;
    const int sum = pair.read(
        [&] {
            if (works++ == 0) {
                pair.exchange();
            }
        },
        &retries);
    EXPECT_EQ(102, sum);
    const bool retried = std::is_same_v<pair_type, std_seqlock>;
    EXPECT_EQ(retried ? 2 : 1, works);
    EXPECT_EQ(retried ? 1U : 0U, retries);
}

// Readers and one writer or two at once: no read sees the pair half
// exchanged or mixes two of its states, and no exchange is lost to another
// writer's.
TYPED_TEST(LockFreePairTest, EveryReadIsWholeUnderRacingWriters)
{
    using pair_type = TypeParam;
    for (const int writers : {1, 2}) {
        pair_type pair;
        pair.set(12, 90);
        std::atomic<long> torn{0};
        std::atomic<std::uint64_t> retries{0};
        const race_counts race = race_with_writer(
            {.readers = 3, .writers = writers, .most_reads = 200'000, .time = std::chrono::seconds(20)},
            [&] { pair.exchange(); },
            [&](auto more) {
                std::uint64_t mine = 0;
                while (more()) {
                    if (pair.read([] {}, &mine) != 102) {
                        ++torn;
                    }
                }
                retries += mine;
            });
        EXPECT_EQ(0, torn.load()) << writers << " writers, " << race.reads << " reads, " << race.writes
                                  << " exchanges, " << retries.load() << " retries";
        EXPECT_LT(0, race.reads);
        int x = 0;
        int y = 0;
        pair.peek(&x, &y);
        EXPECT_EQ(race.writes % 2 == 0 ? 12 : 90, x) << writers << " writers";
        EXPECT_EQ(race.writes % 2 == 0 ? 90 : 12, y) << writers << " writers";
        if (std::is_same_v<pair_type, std_one_word>) {
            EXPECT_EQ(0U, retries.load());
        }
    }
}

// The programs run the orders that the model checker checks: the std
// policy translates each of the pair's orders into the standard's own.
TEST(StdPolicyTest, TranslatesEachOrderIntoTheStandardOne)
{
    struct translation {
        memory_order_type how;
        std::memory_order standard;
    };
    for (const translation &t : {translation{memory_order_type::relaxed, std::memory_order_relaxed},
                                 translation{memory_order_type::acquire, std::memory_order_acquire},
                                 translation{memory_order_type::release, std::memory_order_release},
                                 translation{memory_order_type::acqrel, std::memory_order_acq_rel},
                                 translation{memory_order_type::seqcst, std::memory_order_seq_cst}}) {
        EXPECT_EQ(t.standard, std_policy::translate(t.how)) << static_cast<int>(t.how);
    }
}

// A word whose atomic fails every other weak compare-exchange though the
// value matched, as the standard allows and as a machine of load-linked
// and store-conditional pairs does now and then; a strong one never does.
// One thread only: it stands in for the atomic, not for its atomicity.
struct flaky_word {
    int value;
};

} // namespace

template <> struct std::atomic<flaky_word> {
    flaky_word word{0};
    bool fail_weak = true;

    bool compare_exchange_strong(flaky_word &expected, flaky_word desired, std::memory_order /*order*/) noexcept
    {
        if (word.value != expected.value) {
            expected = word;
            return false;
        }
        word = desired;
        return true;
    }
    bool compare_exchange_weak(flaky_word &expected, flaky_word desired, std::memory_order order) noexcept
    {
        if (std::exchange(fail_weak, !fail_weak)) {
            expected = word;
            return false;
        }
        return compare_exchange_strong(expected, desired, order);
    }
};

namespace {

// The std policy's compare-exchange is the strong one, and on failure it
// gives the value found: the one word's writer exchanges that value next.
TEST(StdPolicyTest, CompareExchangeFailsOnlyOnAnotherValue)
{
    std::atomic<flaky_word> word;
    flaky_word expected{0};
    EXPECT_TRUE(std_policy::compare_exchange(word, expected, flaky_word{1}, memory_order_type::release));
    EXPECT_EQ(1, word.word.value);
    expected = flaky_word{0};
    EXPECT_FALSE(std_policy::compare_exchange(word, expected, flaky_word{2}, memory_order_type::release));
    EXPECT_EQ(1, expected.value);
    EXPECT_EQ(1, word.word.value);
}

// std_policy, with a second writer let in at the n-th atomic call of an
// exchange: one step of the exchange, not a schedule, decides where.
struct intruding : std_policy {
    static inline int countdown = 0;
    static inline void (*intruder)() = nullptr;

    static void step()
    {
        if (countdown > 0 && --countdown == 0) {
            intruder();
        }
    }
    template <class t_type> static t_type load(const atomic<t_type> &from, memory_order_type how)
    {
        step();
        return std_policy::load(from, how);
    }
    template <class t_type> static void store(atomic<t_type> &to, t_type value, memory_order_type how)
    {
        step();
        std_policy::store(to, value, how);
    }
    template <class t_type> static t_type fetch_add(atomic<t_type> &to, t_type value, memory_order_type how)
    {
        step();
        return std_policy::fetch_add(to, value, how);
    }
    template <class t_type>
    static bool compare_exchange(atomic<t_type> &to, t_type &expected, t_type desired, memory_order_type how)
    {
        step();
        return std_policy::compare_exchange(to, expected, desired, how);
    }
};

seqlock_pair<intruding> seq_locked;
one_word_pair<intruding> one_word;

// Lets intruder in before the n-th atomic call from now, then exchanges.
template <class pair_type> void exchange_with(pair_type *pair, int n, void (*intruder)())
{
    pair->set(12, 90);
    intruding::countdown = n;
    intruding::intruder = intruder;
    pair->exchange();
}

// A writer inside the sequence lock that came past the writers' lock (here
// by resetting the count while the first writer stores) stops the run with
// the one line, caught by the first writer's closing step finding the count
// moved under it.
TEST(SecondWriterDeathTest, CaughtAndReported)
{
    EXPECT_DEATH(exchange_with(&seq_locked, 5, [] { seq_locked.set(12, 90); }),
                 "^[^\n]*: seqlock: a second writer: Device or resource busy\n$");
}

// A second writer let in on a thread of its own while the first holds the
// writers' lock: whether it wrote within 20 ms, while the first still held
// the lock; the thread is left for the test to join.
std::thread second_thread;
std::atomic<bool> second_wrote{false};
bool wrote_early = false;

void let_second_in(void (*write)())
{
    second_wrote = false;
    second_thread = std::thread([write] {
        write();
        second_wrote = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wrote_early = second_wrote.load();
}

template <std::size_t words> seqlock_record<intruding, words> waitingrecord;

// The sequence lock's writers one at a time: a second writer, let in just
// after the first took the writers' lock, waits there until the first has
// written, and then writes in its turn.
TEST(SecondWriterTest, WaitsForTheFirst)
{
    seq_locked.set(12, 90);
    intruding::countdown = 2;
    intruding::intruder = [] { let_second_in([] { seq_locked.exchange(); }); };
    seq_locked.exchange();
    second_thread.join();
    EXPECT_FALSE(wrote_early);
    EXPECT_TRUE(second_wrote.load());
    int x = 0;
    int y = 0;
    seq_locked.peek(&x, &y);
    EXPECT_EQ(12, x);
    EXPECT_EQ(90, y);

    waitingrecord<4>.set(7);
    intruding::countdown = 2;
    intruding::intruder = [] { let_second_in([] { waitingrecord<4>.write(); }); };
    waitingrecord<4>.write();
    second_thread.join();
    EXPECT_FALSE(wrote_early);
    EXPECT_TRUE(second_wrote.load());
    EXPECT_EQ(9, waitingrecord<4>.peek());
}

// The one word's writers need no lock: a writer whose compare-exchange
// finds another's pair exchanges that one, and neither exchange is lost.
TEST(SecondWriterTest, OneWordExchangesThePairItFound)
{
    exchange_with(&one_word, 2, [] { one_word.exchange(); });
    int x = 0;
    int y = 0;
    one_word.peek(&x, &y);
    EXPECT_EQ(12, x);
    EXPECT_EQ(90, y);
}

// intruding, with the second writer thrown back at the test instead of
// ending the run, so that the test sees what was stored before it was caught.
struct thrown {
    std::string kind;
};
struct throwing : intruding {
    [[noreturn]] static void second_writer(const char *kind) { throw thrown{kind}; }
};

// One writer after another is not a second writer.
TEST(SecondWriterTest, WritersOneAfterAnother)
{
    exchange_with(&seq_locked, 0, nullptr);
    exchange_with(&one_word, 0, nullptr);
    seq_locked.exchange();
    one_word.exchange();
    int x = 0;
    int y = 0;
    seq_locked.peek(&x, &y);
    EXPECT_EQ(12, x);
    EXPECT_EQ(90, y);
    one_word.peek(&x, &y);
    EXPECT_EQ(12, x);
    EXPECT_EQ(90, y);
}

// The record's sequence lock at a few word counts, on std::atomic.
template <class words_type> class SeqlockRecordTest : public ::testing::Test {
};

class word_names {
public:
    template <class words_type> static std::string GetName(int /*index*/)
    {
        return "words" + std::to_string(words_type::value);
    }
};

using word_counts = ::testing::Types<std::integral_constant<std::size_t, 3>, std::integral_constant<std::size_t, 4>,
                                     std::integral_constant<std::size_t, 16>>;
TYPED_TEST_SUITE(SeqlockRecordTest, word_counts, word_names);

// Alone, a read gives the mark set and then each write's, wrapping past the
// greatest int to 0, with no retry.
TYPED_TEST(SeqlockRecordTest, AloneAReadGivesTheMark)
{
    for (const int mark : {0, 7, INT_MAX}) {
        seqlock_record<std_policy, TypeParam::value> record;
        record.set(mark);
        EXPECT_EQ(mark, record.peek());
        std::uint64_t retries = 0;
        int works = 0;
        EXPECT_EQ(mark, record.read([&] { ++works; }, &retries));
        record.write();
        EXPECT_EQ(next_mark(mark), record.peek());
        EXPECT_EQ(next_mark(mark), record.read([&] { ++works; }, &retries));
        EXPECT_EQ(2, works);
        EXPECT_EQ(0U, retries);
    }
}

// Readers and one writer or two at once: every read is one write's record
// whole, none older than the reader's last, and every write is counted in
// the mark left.
TYPED_TEST(SeqlockRecordTest, EveryReadIsOneWriteWholeUnderRacingWriters)
{
    constexpr int first_mark = 7;
    for (const int writers : {1, 2}) {
        seqlock_record<std_policy, TypeParam::value> record;
        record.set(first_mark);
        std::atomic<long> torn{0};
        std::atomic<long> older{0};
        std::atomic<int> newest{first_mark};
        const race_counts race = race_with_writer(
            {.readers = 3, .writers = writers, .most_reads = 100'000, .time = std::chrono::seconds(20)},
            [&] { record.write(); },
            [&](auto more) {
                std::uint64_t retries = 0;
                mark_watch marks{.torn = &torn, .older = &older, .last = first_mark};
                while (more()) {
                    marks.see(record.read([] {}, &retries));
                }
                int seen = newest.load();
                while (seen < marks.last && !newest.compare_exchange_weak(seen, marks.last)) {
                }
            });
        EXPECT_EQ(0, torn.load()) << writers << " writers, " << race.reads << " reads, " << race.writes << " writes";
        EXPECT_EQ(0, older.load()) << writers << " writers";
        EXPECT_LT(0, race.reads);
        const int left = record.peek();
        EXPECT_EQ(first_mark + race.writes, left) << writers << " writers";
        EXPECT_LE(newest.load(), left);
    }
}

template <std::size_t words> seqlock_record<intruding, words> intrudedrecord;

// A write let in before each atomic call of a read in turn: before the
// first look at the sequence the read is whole at once; from the first
// word's load to the second look it overlaps, and the read is made again,
// work and all, and counted. Either way it gives the write's mark.
TYPED_TEST(SeqlockRecordTest, RetriedWhenAWriteOverlapsTheRead)
{
    constexpr std::size_t words = TypeParam::value;
    // The first look, each word, the second look.
    constexpr int calls = static_cast<int>(words) + 2;
    for (int n = 1; n <= calls; ++n) {
        intrudedrecord<words>.set(7);
        intruding::countdown = n;
        intruding::intruder = [] { intrudedrecord<words>.write(); };
        std::uint64_t retries = 0;
        int works = 0;
        EXPECT_EQ(8, intrudedrecord<words>.read([&] { ++works; }, &retries)) << n;
        EXPECT_EQ(0, intruding::countdown) << n;
        const bool overlapped = n > 1;
        EXPECT_EQ(overlapped ? 2 : 1, works) << n;
        EXPECT_EQ(overlapped ? 1U : 0U, retries) << n;
    }
}

template <std::size_t words> seqlock_record<throwing, words> throwingrecord;

// A writer past the writers' lock is caught as the pair's is, by the first
// writer's closing step once the count is reset under it.
TYPED_TEST(SeqlockRecordTest, SecondWriterCaught)
{
    constexpr std::size_t words = TypeParam::value;
    throwingrecord<words>.set(7);
    // The writers' lock, the sequence step, the first word's load, the first store.
    intruding::countdown = 4;
    intruding::intruder = [] { throwingrecord<words>.set(7); };
    std::string caught;
    try {
        throwingrecord<words>.write();
    } catch (const thrown &second) {
        caught = second.kind;
    }
    EXPECT_EQ("seqlock", caught);
}

} // namespace
