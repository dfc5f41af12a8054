// Every kind of guard for the pair: reads whole under racing writers, two
// readers inside at once, each ask's bound or queue, the second read hold
// behind a waiting writer; what each kind says of itself, the kinds sized
// at run time, and the summary of waits.

#include "locks/locks.hpp"
#include "tests/racing_writer.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

constexpr std::int64_t millisecond = 1'000'000;

// The kinds whose reads are whole, as GoogleTest's list of types.
template <class tuple_type> struct types_of;
template <class... kinds_type> struct types_of<std::tuple<kinds_type...>> {
    using types = ::testing::Types<kinds_type...>;
};

class kind_names {
public:
    template <class kind_type> static std::string GetName(int /*index*/)
    {
        std::string name;
        for (const char *c = kind_type::traits.name; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
                name += *c;
            }
        }
        return name;
    }
};

// Spins until ready() or a deadline 10 s away, yielding so that a loaded
// machine runs the thread it waits for; false if the deadline came first.
template <class ready_type> bool wait_for(ready_type ready)
{
    const std::int64_t give_up = monotonic_ns() + 10'000 * millisecond;
    while (!ready()) {
        if (monotonic_ns() > give_up) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

template <class kind_type> class LockKindTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.setup()); }
    void TearDown() override
    {
        EXPECT_TRUE(pair.idle());
        EXPECT_TRUE(pair.take_down());
    }

    // In static storage, as the companions keep it.
    static kind_type pair;
};

template <class kind_type> kind_type LockKindTest<kind_type>::pair;

TYPED_TEST_SUITE(LockKindTest, types_of<whole_kinds>::types, kind_names);

TYPED_TEST(LockKindTest, ReadAndExchangeAlone)
{
    auto &kind = this->pair;
    typename TypeParam::reader_handle handle;
    ASSERT_TRUE(kind.enrol(&handle));
    std::uint64_t retries = 0;
    bool worked = false;
    EXPECT_EQ(102, kind.read(
                       handle, [&worked] { worked = true; }, &retries));
    EXPECT_TRUE(worked);
    kind.exchange();
    int x = 0;
    int y = 0;
    kind.peek(&x, &y);
    EXPECT_EQ(90, x);
    EXPECT_EQ(12, y);
    EXPECT_TRUE(kind.ask_exchange(monotonic_ns() + 1000 * millisecond));
    kind.peek(&x, &y);
    EXPECT_EQ(12, x);
    EXPECT_EQ(90, y);
    EXPECT_EQ(102, kind.read(
                       handle, [] {}, &retries));
    EXPECT_EQ(0U, retries);
    kind.leave(&handle);
}

// Readers and one writer or two at once: no read sees the pair half
// exchanged or mixes two of its states, and no exchange is lost to another
// writer's. Bounded in time, not in reads, so that a loaded machine ends it
// too.
TYPED_TEST(LockKindTest, EveryReadIsWholeUnderRacingWriters)
{
    auto &kind = this->pair;
    long exchanged = 0;
    for (const int writers : {1, 2}) {
        std::atomic<long> torn{0};
        std::atomic<std::uint64_t> retries{0};
        const race_counts race = race_with_writer(
            {.readers = 3, .writers = writers, .most_reads = 100'000, .time = std::chrono::milliseconds(2'000)},
            [&] { kind.exchange(); },
            [&](auto more) {
                typename TypeParam::reader_handle handle;
                kind.enrol(&handle);
                std::uint64_t mine = 0;
                while (more()) {
                    if (kind.read(
                            handle, [] {}, &mine) != 102) {
                        ++torn;
                    }
                }
                kind.leave(&handle);
                retries += mine;
            });
        exchanged += race.writes;
        EXPECT_EQ(0, torn.load()) << writers << " writers, " << race.reads << " reads, " << race.writes
                                  << " exchanges, " << retries.load() << " retries";
        EXPECT_GT(race.reads, 0);
        int x = 0;
        int y = 0;
        kind.peek(&x, &y);
        EXPECT_EQ(exchanged % 2 == 0 ? 12 : 90, x) << writers << " writers";
        EXPECT_EQ(exchanged % 2 == 0 ? 90 : 12, y) << writers << " writers";
        if (!std::is_same_v<TypeParam, seqlock_kind>) {
            EXPECT_EQ(0U, retries.load());
        }
    }
}

// Two readers inside at once, each waiting inside its read for the other:
// every kind with a read side lets them; the mutex, one holder at a time,
// keeps the second out while the first waits.
TYPED_TEST(LockKindTest, TwoReadersHoldAtOnce)
{
    auto &kind = this->pair;
    constexpr bool together = !std::is_same_v<TypeParam, mutex_kind>;
    std::atomic<int> inside{0};
    std::atomic<bool> met{false};
    // Every reader enrols before any reads: the big-reader lock's enrolment
    // is a write, and waits for the readers inside.
    std::array<typename TypeParam::reader_handle, 2> handles{};
    ASSERT_TRUE(kind.enrol(handles.data()));
    ASSERT_TRUE(kind.enrol(&handles[1]));
    const auto read_together = [&](typename TypeParam::reader_handle *handle) {
        std::uint64_t retries = 0;
        kind.read(
            *handle,
            [&] {
                ++inside;
                // The first in waits for the second, a while: long enough
                // for a loaded machine to run it, if the lock lets it in.
                const std::int64_t until = monotonic_ns() + (together ? 10'000 : 200) * millisecond;
                while (!met.load() && inside.load() < 2 && monotonic_ns() < until) {
                    std::this_thread::yield();
                }
                if (inside.load() == 2) {
                    met = true;
                }
                --inside;
            },
            &retries);
    };
    std::thread first(read_together, handles.data());
    EXPECT_TRUE(wait_for([&] { return inside.load() > 0; }));
    std::thread second(read_together, &handles[1]);
    first.join();
    second.join();
    kind.leave(handles.data());
    kind.leave(&handles[1]);
    EXPECT_EQ(together, met.load());
}

// A reader on a thread of its own that holds the read side until told to go.
template <class kind_type> class reader_holder {
public:
    explicit reader_holder(kind_type *kind)
        : thread_([this, kind] {
              typename kind_type::reader_handle handle;
              kind->enrol(&handle);
              std::uint64_t retries = 0;
              kind->read(
                  handle,
                  [this] {
                      inside_ = true;
                      wait_for([this] { return go_.load(); });
                  },
                  &retries);
              inside_ = false;
              kind->leave(&handle);
          })
    {
        wait_for([this] { return inside_.load(); });
    }
    ~reader_holder()
    {
        go_ = true;
        thread_.join();
    }
    reader_holder(const reader_holder &) = delete;
    reader_holder &operator=(const reader_holder &) = delete;
    [[nodiscard]] bool inside() const { return inside_.load(); }

private:
    std::atomic<bool> inside_{false};
    std::atomic<bool> go_{false};
    std::thread thread_;
};

template <class kind_type> class BoundedAskTest : public LockKindTest<kind_type> {
};

// The kinds whose ask has a bound, timed or polled.
template <class tuple_type> struct bounded_of;
template <class... kinds_type> struct bounded_of<std::tuple<kinds_type...>> {
    using types = decltype(std::tuple_cat(
        std::conditional_t<bounded_ask(kinds_type::traits.bound), std::tuple<kinds_type>, std::tuple<>>{}...));
};
TYPED_TEST_SUITE(BoundedAskTest, types_of<bounded_of<whole_kinds>::types>::types, kind_names);

// With a reader inside, an ask bounded at 50 ms gives up at the bound while
// the reader is still inside, and asks that poll sleep between their tries:
// less processor time than half the wait. A second ask after the reader has
// gone is granted.
TYPED_TEST(BoundedAskTest, AskGivesUpAtItsBound)
{
    auto &kind = this->pair;
    bool granted = true;
    bool still_inside = false;
    std::int64_t waited = 0;
    std::int64_t cpu = 0;
    {
        const reader_holder<TypeParam> reader(&kind);
        const std::int64_t asked = monotonic_ns();
        const std::int64_t cpu_before = thread_cpu_ns();
        granted = kind.ask_exchange(asked + 50 * millisecond);
        cpu = thread_cpu_ns() - cpu_before;
        waited = monotonic_ns() - asked;
        still_inside = reader.inside();
    }
    EXPECT_FALSE(granted);
    EXPECT_TRUE(still_inside);
    EXPECT_GE(waited, 50 * millisecond);
    if (TypeParam::traits.bound == ask_bound::polled) {
        EXPECT_LT(cpu, waited / 2) << "the poller spun";
    }
    EXPECT_TRUE(kind.ask_exchange(monotonic_ns() + 1000 * millisecond));
}

// The kinds whose ask waits in a queue, with no bound: in the builds that
// have one (GoogleTest takes no empty list of types).
#if APPLE_HAVE_TBB || APPLE_HAVE_CK
template <class tuple_type> struct queued_of;
template <class... kinds_type> struct queued_of<std::tuple<kinds_type...>> {
    using types = decltype(std::tuple_cat(
        std::conditional_t<kinds_type::traits.bound == ask_bound::queued, std::tuple<kinds_type>, std::tuple<>>{}...));
};

template <class kind_type> class QueuedAskTest : public LockKindTest<kind_type> {
};
TYPED_TEST_SUITE(QueuedAskTest, types_of<queued_of<whole_kinds>::types>::types, kind_names);

// With a reader inside past the ask's deadline, a queued ask neither gives
// up nor is granted beside the reader: it is granted once the reader goes,
// however long after its deadline that is.
TYPED_TEST(QueuedAskTest, AskWaitsPastItsDeadlineForItsTurn)
{
    auto &kind = this->pair;
    constexpr std::int64_t bound = 50 * millisecond;
    std::atomic<bool> done{false};
    std::atomic<bool> granted{false};
    std::atomic<std::int64_t> asked{0};
    std::atomic<std::int64_t> granted_at{0};
    std::thread asker;
    bool still_asking = false;
    std::int64_t let_go = 0;
    {
        const reader_holder<TypeParam> reader(&kind);
        asker = std::thread([&] {
            asked = monotonic_ns();
            granted = kind.ask_exchange(asked.load() + bound);
            granted_at = monotonic_ns();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        still_asking = !done.load() && reader.inside();
        let_go = monotonic_ns();
    }
    EXPECT_TRUE(wait_for([&] { return done.load(); }));
    asker.join();
    EXPECT_TRUE(still_asking) << "the ask ended while the reader was inside";
    EXPECT_TRUE(granted.load());
    EXPECT_GE(granted_at.load(), let_go) << "granted beside the reader";
    EXPECT_GT(granted_at.load() - asked.load(), bound);
    int x = 0;
    int y = 0;
    kind.peek(&x, &y);
    EXPECT_EQ(90, x);
    EXPECT_EQ(12, y);
}
#endif

// True once the thread is asleep in the kernel, waiting on the lock.
bool sleeping(pid_t tid)
{
    const std::int64_t give_up = monotonic_ns() + 10'000 * millisecond;
    while (monotonic_ns() < give_up) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The price of writer-first: while a reader holds the read side and a writer
// waits, a new read hold waits behind the writer, so a thread that asked for
// a second read hold would wait for itself. Reader-first lets the new reader
// in. Both end once the first reader lets go.
template <class kind_type> class SecondReadTest : public LockKindTest<kind_type> {
};
using second_read_kinds = ::testing::Types<reader_first_kind, writer_first_kind>;
TYPED_TEST_SUITE(SecondReadTest, second_read_kinds, kind_names);

TYPED_TEST(SecondReadTest, NewReadHoldWhileAWriterWaits)
{
    auto &kind = this->pair;
    constexpr bool lets = std::is_same_v<TypeParam, reader_first_kind>;
    std::atomic<bool> read{false};
    std::atomic<pid_t> writer_tid{0};
    std::thread writer;
    std::thread second;
    {
        const reader_holder<TypeParam> first(&kind);
        writer = std::thread([&] {
            writer_tid = static_cast<pid_t>(syscall(SYS_gettid));
            kind.exchange();
        });
        ASSERT_TRUE(wait_for([&] { return writer_tid.load() != 0; }));
        ASSERT_TRUE(sleeping(writer_tid.load()));
        second = std::thread([&] {
            typename TypeParam::reader_handle handle;
            std::uint64_t retries = 0;
            kind.read(
                handle, [] {}, &retries);
            read = true;
        });
        // Reader-first lets it in at once; writer-first keeps it out while
        // the first reader holds, however long that is.
        if (lets) {
            EXPECT_TRUE(wait_for([&] { return read.load(); }));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(read.load());
        }
    }
    writer.join();
    second.join();
    EXPECT_TRUE(read.load());
    int x = 0;
    int y = 0;
    kind.peek(&x, &y);
    EXPECT_EQ(90, x);
}

// What each kind says of itself, which the programs act on: how its ask is
// bounded and labelled, whether a read writes shared memory (the ceiling),
// whether its readers may sleep (a window run short is then no mark) and
// whether its waits only spin (left out under real-time scheduling).
struct traits_row {
    ask_bound bound;
    bool reads_write_shared;
    bool whole;
    bool readers_sleep;
    bool spins_only;
    bool operator==(const traits_row &) const = default;
};

std::ostream &operator<<(std::ostream &os, const traits_row &t)
{
    return os << bound_name(t.bound) << (t.reads_write_shared ? ", writes shared" : ", writes nothing shared")
              << (t.whole ? ", whole" : ", torn") << (t.readers_sleep ? ", readers sleep" : ", readers spin")
              << (t.spins_only ? ", only spins" : ", yields");
}

traits_row traits_row_of(const kind_traits &traits)
{
    return {traits.bound, traits.reads_write_shared, traits.whole, traits.readers_sleep, traits.spins_only};
}

TEST(KindTraitsTest, EachKindSaysWhatItIs)
{
    const std::map<std::string, traits_row> expected{
        {"mutex", {ask_bound::timed, true, true, true, false}},
        {"reader-first", {ask_bound::timed, true, true, false, false}},
        {"shared_mutex", {ask_bound::polled, true, true, false, false}},
        {"shared_timed_mutex", {ask_bound::timed, true, true, false, false}},
        {"writer-first", {ask_bound::timed, true, true, false, false}},
        {"biased", {ask_bound::timed, false, true, false, false}},
        {"fair", {ask_bound::queued, true, true, false, false}},
        {"phase-fair", {ask_bound::queued, true, true, false, true}},
        {"big-reader", {ask_bound::polled, false, true, false, false}},
        {"seqlock", {ask_bound::never_waits, false, true, false, false}},
        {"one word", {ask_bound::never_waits, false, true, false, false}},
        {"rcu", {ask_bound::polled, false, true, false, false}},
        {"atomic shared_ptr", {ask_bound::never_waits, true, true, false, true}},
        {"no guard", {ask_bound::never_waits, false, false, false, false}},
    };
    measured_kinds kinds;
    std::size_t seen = 0;
    each_kind(kinds, [&]<pair_kind kind_type>([[maybe_unused]] kind_type &kind) {
        const auto found = expected.find(kind_type::traits.name);
        ASSERT_NE(expected.end(), found) << kind_type::traits.name;
        EXPECT_EQ(found->second, traits_row_of(kind_type::traits)) << kind_type::traits.name;
        ++seen;
    });
    // Each kind this build left out is named, with why, and none is there twice.
    for (const absent_kind &absent : absent_kinds()) {
        ASSERT_NE(nullptr, absent.name);
        ASSERT_NE(nullptr, absent.why);
        EXPECT_NE(expected.end(), expected.find(absent.name)) << absent.name;
        EXPECT_NE(std::string(""), absent.why) << absent.name;
        ++seen;
    }
    EXPECT_EQ(expected.size(), seen);
}

// Every kind over a record sized at run time, at sizes with and without a
// tail, reads the bytes it was given, no more, and whole: its first read the
// first mark, after an exchange the next; one word alone is not sized.
TEST(SizedKindsTest, EachReadsTheBytesItWasGiven)
{
    for (const long bytes : {9L, 200L, 203L, 16'387L}) {
        const std::unique_ptr<sized_kinds> kinds = make_sized_kinds(bytes);
        each_kind(*kinds, [bytes]<pair_kind kind_type>(kind_type &kind) {
            ASSERT_TRUE(kind.setup()) << kind_type::traits.name;
            if constexpr (requires { kind.bytes(); }) {
                EXPECT_EQ(static_cast<std::size_t>(bytes), kind.bytes()) << kind_type::traits.name;
            } else {
                EXPECT_EQ(8, kind_type::traits.most_bytes) << kind_type::traits.name << " is not sized";
            }
            typename kind_type::reader_handle handle{};
            ASSERT_TRUE(kind.enrol(&handle));
            std::uint64_t retries = 0;
            const bool record = kind_type::traits.reads_mark;
            EXPECT_EQ(record ? 0 : start_x + start_y, kind.read(
                                                          handle, [] {}, &retries))
                << kind_type::traits.name;
            kind.exchange();
            EXPECT_EQ(record ? 1 : start_x + start_y, kind.read(
                                                          handle, [] {}, &retries))
                << kind_type::traits.name;
            kind.leave(&handle);
            if constexpr (kind_type::traits.copies) {
                kind.settle();
                EXPECT_EQ(2U, kind.copies().published()) << kind_type::traits.name;
                EXPECT_EQ(1U, kind.copies().freed()) << kind_type::traits.name;
            }
            EXPECT_TRUE(kind.idle()) << kind_type::traits.name;
            EXPECT_TRUE(kind.take_down()) << kind_type::traits.name;
        });
    }
}

// The words the tables print for each bound.
TEST(KindTraitsTest, BoundsHaveTheirWords)
{
    EXPECT_EQ(std::string("timed"), bound_name(ask_bound::timed));
    EXPECT_EQ(std::string("polled"), bound_name(ask_bound::polled));
    EXPECT_EQ(std::string("queued, no bound"), bound_name(ask_bound::queued));
    EXPECT_EQ(std::string("never waits"), bound_name(ask_bound::never_waits));
}

struct waits_case {
    std::vector<std::int64_t> waits_ns;
    double median_us;
    double p99_us;
    double longest_us;
};

class SummariseWaitsTest : public ::testing::TestWithParam<waits_case> {};

TEST_P(SummariseWaitsTest, MedianPercentileAndLongestInMicroseconds)
{
    std::vector<std::int64_t> waits = GetParam().waits_ns;
    const wait_summary summary = summarise_waits(waits);
    EXPECT_EQ(GetParam().median_us, summary.median_us);
    EXPECT_EQ(GetParam().p99_us, summary.p99_us);
    EXPECT_EQ(GetParam().longest_us, summary.longest_us);
}

// 1 to 200 us, shuffled: the 99th percentile of 200 is the 198th.
std::vector<std::int64_t> one_to_two_hundred_us()
{
    std::vector<std::int64_t> waits;
    waits.reserve(200);
    for (std::int64_t us = 1; us <= 200; ++us) {
        waits.push_back((us * 7919 % 200 + 1) * 1000);
    }
    return waits;
}

INSTANTIATE_TEST_SUITE_P(LockKinds, SummariseWaitsTest,
                         ::testing::Values(waits_case{{}, 0, 0, 0}, waits_case{{5000}, 5, 5, 5},
                                           waits_case{{3000, 1000, 200000000}, 3, 200000, 200000},
                                           waits_case{{4000, 1000, 3000, 2000}, 2.5, 4, 4},
                                           waits_case{{1500, 1500}, 1.5, 1.5, 1.5},
                                           waits_case{one_to_two_hundred_us(), 100.5, 198, 200}));

} // namespace
