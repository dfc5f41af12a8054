// The copy-on-write kinds, read-copy-update and the atomic shared_ptr: every
// read a copy whole under racing writers, an old copy freed only once no
// read holds it, the writer's bound in copies; and the record and its marks
// that a read checks itself against.

#include "locks/clock.hpp"
#include "locks/kind.hpp"
#include "locks/rcu_kind.hpp"
#include "locks/record.hpp"
#include "locks/shared_copy_kind.hpp"
#include "tests/racing_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr std::int64_t millisecond = 1'000'000;

// A kind over a record sized at run time, given asked bytes before setup,
// as crossover gives them.
template <template <std::size_t> class kind_type, long asked> class sized_at : public kind_type<sized_words> {
public:
    sized_at() noexcept { this->set_bytes(asked); }
};

template <template <std::size_t> class kind_type, std::size_t words>
std::string size_of_kind(kind_type<words> * /*kind*/)
{
    return std::to_string(words);
}
template <template <std::size_t> class kind_type, long asked>
std::string size_of_kind(sized_at<kind_type, asked> * /*kind*/)
{
    return std::to_string(asked) + "bytes";
}

// Each kind's name and its record's words.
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
        return name + size_of_kind(static_cast<kind_type *>(nullptr));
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

// The calling thread enrolled as a reader for as long as this lives: an
// early return of a failed assertion still leaves.
template <class kind_type> class enrolment {
public:
    explicit enrolment(kind_type *kind) : kind_(kind) { enrolled_ = kind_->enrol(&handle_); }
    ~enrolment() { kind_->leave(&handle_); }
    enrolment(const enrolment &) = delete;
    enrolment &operator=(const enrolment &) = delete;
    [[nodiscard]] bool enrolled() const { return enrolled_; }
    int read()
    {
        std::uint64_t retries = 0;
        return kind_->read(
            handle_, [] {}, &retries);
    }
    template <class work_type> int read(work_type work)
    {
        std::uint64_t retries = 0;
        return kind_->read(handle_, work, &retries);
    }

private:
    kind_type *kind_;
    typename kind_type::reader_handle handle_{};
    bool enrolled_ = false;
};

// GoogleTest takes no empty list of types: ThreadSanitizer's build has none.
#if APPLE_HAVE_URCU || APPLE_HAVE_SHARED_COPY
template <class kind_type> class CopyKindTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guarded.setup()); }
    // Every copy is freed once the kind is taken down.
    void TearDown() override
    {
        EXPECT_TRUE(guarded.idle());
        EXPECT_TRUE(guarded.take_down());
        EXPECT_EQ(guarded.copies().published(), guarded.copies().freed());
    }

    // In static storage, as the companions keep the kinds.
    static kind_type guarded;
};

template <class kind_type> kind_type CopyKindTest<kind_type>::guarded;

// The copy-on-write kinds this build has, each on a few records: the
// pair's size, a cache line and 16 KiB; and sized at run time, 200 bytes
// and 16 KiB with a tail.
using copy_kinds = decltype(std::tuple_cat(
#if APPLE_HAVE_URCU
    std::tuple<rcu_kind<2>, rcu_kind<16>, rcu_kind<4096>, sized_at<rcu_kind, 200>, sized_at<rcu_kind, 16'387>>{},
#endif
#if APPLE_HAVE_SHARED_COPY
    std::tuple<shared_copy_kind<2>, shared_copy_kind<16>, shared_copy_kind<4096>, sized_at<shared_copy_kind, 200>,
               sized_at<shared_copy_kind, 16'387>>{},
#endif
    std::tuple<>{}));

template <class tuple_type> struct types_of;
template <class... kinds_type> struct types_of<std::tuple<kinds_type...>> {
    using types = ::testing::Types<kinds_type...>;
};

TYPED_TEST_SUITE(CopyKindTest, types_of<copy_kinds>::types, kind_names);

// The kinds whose frees are queued behind a grace period, bounded in copies.
template <class kind_type> constexpr bool defers = requires
{
    kind_type::default_most_waiting;
};

// Each exchange publishes a copy whole with the next mark and frees the one
// it replaced, no read holding it, by the end of a settle.
TYPED_TEST(CopyKindTest, ReadAndExchangeAlone)
{
    auto &kind = this->guarded;
    enrolment<TypeParam> reader(&kind);
    ASSERT_TRUE(reader.enrolled());
    bool worked = false;
    EXPECT_EQ(0, reader.read([&worked] { worked = true; }));
    EXPECT_TRUE(worked);
    kind.exchange();
    EXPECT_EQ(1, reader.read());
    EXPECT_TRUE(kind.ask_exchange(monotonic_ns() + 1000 * millisecond));
    EXPECT_EQ(2, reader.read());
    int first = 0;
    int last = 0;
    kind.peek(&first, &last);
    EXPECT_EQ(2, first);
    EXPECT_EQ(2, last);
    kind.settle();
    EXPECT_EQ(3U, kind.copies().published());
    EXPECT_EQ(2U, kind.copies().freed());
    EXPECT_EQ(0U, kind.copies().waiting());
}

// Readers, each enrolled on its own thread, and one writer or two at once:
// every read sees one write's copy whole, no reader sees the marks go back,
// no write is lost to another's, every copy but the last is freed once
// settled, and no more copies waited at once than the bound lets. Bounded
// in time, not in reads, so that a loaded machine ends it too.
TYPED_TEST(CopyKindTest, EveryReadIsWholeUnderRacingWriters)
{
    auto &kind = this->guarded;
    long written = 0;
    for (const int writers : {1, 2}) {
        std::atomic<long> torn{0};
        std::atomic<long> backwards{0};
        const race_counts race = race_with_writer(
            {.readers = 3, .writers = writers, .most_reads = 100'000, .time = std::chrono::milliseconds(1'000)},
            [&] { kind.exchange(); },
            [&](auto more) {
                enrolment<TypeParam> reader(&kind);
                mark_watch marks{.torn = &torn, .older = &backwards, .last = 0};
                while (more()) {
                    marks.see(reader.read());
                }
            });
        written += race.writes;
        EXPECT_EQ(0, torn.load()) << writers << " writers, " << race.reads << " reads, " << race.writes << " exchanges";
        EXPECT_EQ(0, backwards.load()) << writers << " writers";
        EXPECT_GT(race.reads, 0);
        int first = 0;
        int last = 0;
        kind.peek(&first, &last);
        EXPECT_EQ(written, first) << writers << " writers";
        EXPECT_EQ(written, last) << writers << " writers";
        kind.settle();
        EXPECT_EQ(static_cast<std::uint64_t>(written) + 1, kind.copies().published()) << writers << " writers";
        EXPECT_EQ(kind.copies().published() - 1, kind.copies().freed()) << writers << " writers";
        // Each writer may publish once past the bound before it settles.
        if constexpr (defers<TypeParam>) {
            EXPECT_LE(kind.copies().peak_waiting(), kind.most_waiting() + static_cast<std::uint64_t>(writers));
        }
    }
}

// A reader on a thread of its own, inside its read until told to go.
template <class kind_type> class held_reader {
public:
    explicit held_reader(kind_type *kind)
        : thread_([this, kind] {
              enrolment<kind_type> reader(kind);
              seen_ = reader.read([this] {
                  inside_ = true;
                  wait_for([this] { return go_.load(); });
              });
          })
    {
        wait_for([this] { return inside_.load(); });
    }
    ~held_reader() { let_go(); }
    held_reader(const held_reader &) = delete;
    held_reader &operator=(const held_reader &) = delete;
    [[nodiscard]] bool inside() const { return inside_.load(); }
    // The mark its read gave, once it let go.
    int let_go()
    {
        go_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return seen_.load();
    }

private:
    std::atomic<bool> inside_{false};
    std::atomic<bool> go_{false};
    std::atomic<int> seen_{torn_mark};
    std::thread thread_;
};

// An exchange while a read holds the old copy: the new copy is published at
// once, for the reads begun after it, and the writer goes on, neither kind
// waiting below its bound; the old copy waits, counted, and is freed only
// once the read lets go. A settle begun meanwhile, where frees are queued,
// cannot end before the read does.
TYPED_TEST(CopyKindTest, OldCopyOutlivesTheReadThatHoldsIt)
{
    auto &kind = this->guarded;
    std::atomic<bool> exchanged{false};
    std::atomic<bool> settled{false};
    held_reader<TypeParam> held(&kind);
    ASSERT_TRUE(held.inside());
    std::thread writer([&] {
        kind.exchange();
        exchanged = true;
        kind.settle();
        settled = true;
    });
    EXPECT_TRUE(wait_for([&] { return exchanged.load(); })) << "the writer waited for a read";
    {
        enrolment<TypeParam> reader(&kind);
        EXPECT_EQ(1, reader.read());
    }
    EXPECT_EQ(1U, kind.copies().waiting());
    EXPECT_EQ(1U, kind.copies().peak_waiting());
    // Time for a kind that frees too early to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if constexpr (defers<TypeParam>) {
        EXPECT_FALSE(settled.load()) << "the settle ended while a read held the old copy";
    }
    EXPECT_TRUE(held.inside());
    EXPECT_EQ(0U, kind.copies().freed()) << "the old copy was freed under a read";
    EXPECT_EQ(0, held.let_go());
    EXPECT_TRUE(wait_for([&] { return settled.load(); }));
    writer.join();
    EXPECT_EQ(1U, kind.copies().freed());
    EXPECT_EQ(0U, kind.copies().waiting());
}

#endif

#if APPLE_HAVE_URCU
// A read held while the writer goes on: up to the bound the writer never
// waits and nothing is freed; an ask past it gives up at its deadline,
// publishing nothing; the exchange past it waits until the read lets go,
// and leaves every old copy freed.
template <class kind_type> void expect_waits_past_bound(kind_type *kind)
{
    const std::uint64_t bound = kind->most_waiting();
    ASSERT_TRUE(kind->setup());
    {
        held_reader<kind_type> held(kind);
        ASSERT_TRUE(held.inside());
        std::atomic<std::uint64_t> made{0};
        std::thread up_to([&] {
            for (std::uint64_t i = 0; i < bound; ++i) {
                kind->exchange();
                made = i + 1;
            }
        });
        EXPECT_TRUE(wait_for([&] { return made.load() == bound; })) << made.load() << " of " << bound;
        up_to.join();
        EXPECT_FALSE(kind->ask_exchange(monotonic_ns() + 20 * millisecond));
        EXPECT_EQ(bound + 1, kind->copies().published());
        std::atomic<bool> past{false};
        std::thread writer([&] {
            kind->exchange();
            past = true;
        });
        EXPECT_TRUE(wait_for([&] { return kind->copies().published() == bound + 2; }));
        // Time for a writer that does not wait to go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(past.load()) << "past the bound the writer went on under a read";
        EXPECT_EQ(0U, kind->copies().freed());
        EXPECT_EQ(bound + 1, kind->copies().peak_waiting());
        EXPECT_EQ(0, held.let_go());
        EXPECT_TRUE(wait_for([&] { return past.load(); }));
        writer.join();
    }
    EXPECT_EQ(bound + 1, kind->copies().freed());
    EXPECT_TRUE(kind->ask_exchange(monotonic_ns() + 1000 * millisecond));
    EXPECT_TRUE(kind->take_down());
    EXPECT_EQ(kind->copies().published(), kind->copies().freed());
}

// The bound in copies for the small record, in bytes for the large one.
TEST(RcuBoundTest, PastTheBoundTheWriterWaitsForTheRead)
{
    static rcu_kind<2> small;
    static rcu_kind<4096> large;
    static sized_at<rcu_kind, 16'387> sized;
    static_assert(rcu_kind<2>::default_most_waiting == 4096 && rcu_kind<4096>::default_most_waiting < 4096);
    EXPECT_LT(sized.most_waiting(), 4096U);
    expect_waits_past_bound(&small);
    expect_waits_past_bound(&large);
    expect_waits_past_bound(&sized);
}

// Takedown waits for the frees still queued: a read of another kind holds
// back the grace period, which is the flavour's, and so the frees of this
// one, without using this kind.
TEST(RcuBoundTest, TakedownWaitsForTheQueuedFrees)
{
    static rcu_kind<16> other;
    static rcu_kind<16> kind;
    ASSERT_TRUE(other.setup());
    ASSERT_TRUE(kind.setup());
    {
        held_reader<rcu_kind<16>> held(&other);
        ASSERT_TRUE(held.inside());
        kind.exchange();
        std::atomic<bool> down{false};
        std::thread closer([&] {
            EXPECT_TRUE(kind.take_down());
            down = true;
        });
        // Time for a take_down that does not wait to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(down.load()) << "takedown ended with a free queued";
        EXPECT_EQ(0, held.let_go());
        EXPECT_TRUE(wait_for([&] { return down.load(); }));
        closer.join();
    }
    EXPECT_EQ(2U, kind.copies().published());
    EXPECT_EQ(2U, kind.copies().freed());
    EXPECT_TRUE(other.take_down());
}
#endif

// The reads' check itself: a record is whole only if every word carries
// one mark, and a single word of another write, anywhere, with its low bit,
// its high bit or the next mark, makes it torn.
template <std::size_t words> void expect_torn_at_every(int mark)
{
    std::array<int, words> mixed{};
    mixed.fill(mark);
    EXPECT_EQ(mark, std::bit_cast<record<words>>(mixed).mark());
    for (const int stray : {mark ^ 1, mark ^ (1 << 30), next_mark(mark)}) {
        for (std::size_t at = 0; at < words; ++at) {
            mixed.fill(mark);
            mixed.at(at) = stray;
            EXPECT_EQ(torn_mark, std::bit_cast<record<words>>(mixed).mark()) << stray << " at word " << at;
        }
    }
}

TEST(RecordTest, OneWordOfAnotherWriteIsTorn)
{
    expect_torn_at_every<2>(0);
    expect_torn_at_every<16>(7);
    expect_torn_at_every<16>(std::numeric_limits<int>::max());
}

// A record sized at run time covers the bytes asked, no more: its whole
// ints, then a tail of the bytes past them, and one stray word or tail
// byte anywhere makes it torn.
TEST(RecordTest, SizedRecordCoversTheBytesAsked)
{
    constexpr int mark = 7;
    for (const std::size_t bytes : {9U, 12U, 200U, 201U, 203U, 16'387U}) {
        const record_shape shape = shape_of(bytes);
        EXPECT_EQ(bytes, shape_bytes(shape));
        EXPECT_EQ(bytes / 4, shape.words);
        const sized_record whole(shape, mark);
        EXPECT_EQ(bytes, whole.bytes());
        EXPECT_EQ(mark, whole.mark()) << bytes;
        std::vector<int> words(shape.words, mark);
        std::array<unsigned char, 3> tail{};
        tail.fill(tail_mark(mark));
        const auto mark_of = [&] {
            return mark_of_record(
                shape, [&](std::size_t i) { return words.at(i); }, [&](std::size_t i) { return tail.at(i); });
        };
        EXPECT_EQ(mark, mark_of()) << bytes;
        for (std::size_t at = 0; at < shape.words; ++at) {
            words[at] = next_mark(mark);
            EXPECT_EQ(torn_mark, mark_of()) << bytes << " bytes, word " << at;
            words[at] = mark;
        }
        for (std::size_t at = 0; at < shape.tail; ++at) {
            tail.at(at) = tail_mark(next_mark(mark));
            EXPECT_EQ(torn_mark, mark_of()) << bytes << " bytes, tail byte " << at;
            tail.at(at) = tail_mark(mark);
        }
    }
}

// Marks go up and wrap past the greatest int to 0, never to torn_mark.
TEST(RecordTest, MarksWrapToZero)
{
    EXPECT_EQ(8, next_mark(7));
    EXPECT_EQ(0, next_mark(std::numeric_limits<int>::max()));
}

} // namespace
