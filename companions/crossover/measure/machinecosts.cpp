#include "companions/crossover/measure/machinecosts.hpp"

#include "companions/crossover/measure/costloops.hpp"
#include "companions/crossover/measure/decisions.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/tickclock.hpp"
#include "locks/clock.hpp"
#include "locks/record.hpp"
#include "src/lib/report.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t linebytes = 64;

// Batches of each measure, whose median is its figure; the transfers run
// one more first, that warms the line and waits out the answerer's start.
constexpr std::size_t batches = 9;
constexpr std::int64_t roundsperbatch = 256;
constexpr std::int64_t addsperbatch = 4'096;
// A record's reads in a batch: about this many words read, at every size.
constexpr std::size_t wordsperbatch = 1U << 18U;

// A wait reads the clock this seldom, so that the clock does not delay
// seeing the line arrive.
constexpr unsigned spinsperclock = 1'024;

// The calling thread's measures may take this share of the bound at most,
// and take far less; the transfers have the rest.
constexpr std::int64_t ownshare = 4;

// A line of its own: nothing else on it moves with it.
struct alignas(linebytes) ownline {
    std::atomic<std::int64_t> turn{0};
};
static_assert(sizeof(ownline) == linebytes);

// The read's value is used, and any memory may have changed since: the
// compiler must make the next read again, and keep this one.
inline void keepread(const void *address, int value)
{
    asm volatile("" : : "r"(address), "r"(value) : "memory");
}

figure medianof(std::vector<double> values)
{
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double value = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {.value = value, .known = true};
}

// The barrier as a library written for x86 makes it. The compiler's own
// sequentially consistent fence is a locked add to the stack, an atomic.
void fullbarrier()
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("mfence" : : : "memory");
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}

// One pair's game: the pinger stores odd turns and waits for the even one
// after, the answerer waits for each odd turn and stores the next.
struct pingpong {
    ownline line;
    processorpair pair;
    std::int64_t deadline = 0;
    transfer_hooks hooks;
    std::vector<double> onewayns; // the pinger's, a batch each
};

// Each player tells of a move before it makes it, so that its partner, once
// it sees the move, sees it told.
void store_turn(pingpong *game, std::int64_t turn)
{
    if (game->hooks.moved != nullptr) {
        game->hooks.moved();
    }
    game->line.turn.store(turn, std::memory_order_release);
}

// Whether the line came to hold turn before the game's deadline.
bool awaitturn(const pingpong &game, std::int64_t turn)
{
    unsigned spins = 0;
    while (game.line.turn.load(std::memory_order_acquire) != turn) {
        if (++spins == spinsperclock) {
            if (monotonicns() >= game.deadline) {
                return false;
            }
            spins = 0;
        }
    }
    return true;
}

void *ping(void *arg)
{
    auto *game = static_cast<pingpong *>(arg);
    // Off its processor, it would time some other transfer: none.
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.from))) {
        return nullptr;
    }
    std::int64_t turn = 0;
    for (std::size_t batch = 0; batch <= batches; ++batch) {
        const std::int64_t began = game->hooks.clock();
        for (std::int64_t round = 0; round < roundsperbatch; ++round) {
            store_turn(game, ++turn);
            if (!awaitturn(*game, ++turn)) {
                return nullptr;
            }
        }
        const std::int64_t took = game->hooks.clock() - began;
        if (batch > 0) {
            game->onewayns.push_back(static_cast<double>(took) / static_cast<double>(2 * roundsperbatch));
        }
    }
    return nullptr;
}

void *answer(void *arg)
{
    auto *game = static_cast<pingpong *>(arg);
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.to))) {
        return nullptr;
    }
    const auto lastturn = static_cast<std::int64_t>(2 * (batches + 1)) * roundsperbatch;
    for (std::int64_t turn = 1; turn < lastturn; turn += 2) {
        if (!awaitturn(*game, turn)) {
            return nullptr;
        }
        store_turn(game, turn + 1);
    }
    return nullptr;
}

// One pair's median, or unknown when no batch finished by deadline.
figure pairns(processorpair pair, std::int64_t deadline, transfer_hooks hooks)
{
    pingpong game;
    game.pair = pair;
    game.deadline = deadline;
    game.hooks = hooks;
    game.onewayns.reserve(batches);
    pthread_t pinger{};
    pthread_t answerer{};
    callorexit("pthread_create", pthread_create(&answerer, nullptr, answer, &game));
    callorexit("pthread_create", pthread_create(&pinger, nullptr, ping, &game));
    callorexit("pthread_join", pthread_join(pinger, nullptr));
    callorexit("pthread_join", pthread_join(answerer, nullptr));
    return medianof(game.onewayns);
}

// A wake-up's game: the sleeper sleeps on the word until the waker moves it
// on and wakes it, round after round; the waker waits first until the
// sleeper is well asleep.
struct wakegame {
    alignas(linebytes) int word = 0; // the round the waker last moved it to
    alignas(linebytes) std::atomic<int> asleep{0};
    std::atomic<std::int64_t> sentns{0}; // when the waker woke it
    processorpair pair;
    std::int64_t deadline = 0;
    std::vector<double> wakens; // the sleeper's, a round each
    bool wokeall = false;       // the waker's: every round played
};

// Rounds of each pair's game, and how long the waker lets the sleeper
// settle into its sleep: a sleeper still on its way in wakes at once.
constexpr int wakerounds = 24;
constexpr std::int64_t settlens = 50'000;
// The word's value that ends the sleeper's game, a round never played.
constexpr int stopround = -1;

long futexcall(int *word, int op, int value, const timespec *timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

void *sleepthrough(void *arg)
{
    auto *game = static_cast<wakegame *>(arg);
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.to))) {
        return nullptr;
    }
    std::atomic_ref<int> word(game->word);
    for (int round = 0; round < wakerounds; ++round) {
        game->asleep.store(round + 1, std::memory_order_release);
        while (word.load(std::memory_order_acquire) == round) {
            const std::int64_t left = game->deadline - monotonicns();
            if (left <= 0) {
                return nullptr;
            }
            const timespec timeout = timespecat(left); // relative, as FUTEX_WAIT takes it
            // EAGAIN, the word moved on already, and EINTR both look again.
            static_cast<void>(futexcall(&game->word, FUTEX_WAIT_PRIVATE, round, &timeout));
        }
        const std::int64_t woken = monotonicns();
        if (word.load(std::memory_order_acquire) == stopround) {
            return nullptr;
        }
        game->wakens.push_back(static_cast<double>(woken - game->sentns.load(std::memory_order_relaxed)));
    }
    return nullptr;
}

void *wakeeach(void *arg)
{
    auto *game = static_cast<wakegame *>(arg);
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.from))) {
        return nullptr;
    }
    std::atomic_ref<int> word(game->word);
    for (int round = 0; round < wakerounds; ++round) {
        unsigned spins = 0;
        while (game->asleep.load(std::memory_order_acquire) != round + 1) {
            if (++spins == spinsperclock) {
                if (monotonicns() >= game->deadline) {
                    return nullptr;
                }
                spins = 0;
            }
        }
        const std::int64_t settled = monotonicns() + settlens;
        while (monotonicns() < settled) {
        }
        game->sentns.store(monotonicns(), std::memory_order_relaxed);
        word.store(round + 1, std::memory_order_release);
        if (futexcall(&game->word, FUTEX_WAKE_PRIVATE, 1, nullptr) < 0 && !checkcall("futex", errno)) {
            return nullptr;
        }
    }
    game->wokeall = true;
    return nullptr;
}

// One pair's median wake-up, or unknown when no round ended by deadline.
figure pairwakens(processorpair pair, std::int64_t deadline)
{
    wakegame game;
    game.pair = pair;
    game.deadline = deadline;
    game.wakens.reserve(wakerounds);
    pthread_t sleeper{};
    pthread_t waker{};
    callorexit("pthread_create", pthread_create(&sleeper, nullptr, sleepthrough, &game));
    callorexit("pthread_create", pthread_create(&waker, nullptr, wakeeach, &game));
    callorexit("pthread_join", pthread_join(waker, nullptr));
    // A waker that gave up leaves the sleeper to its deadline: stop it now.
    if (!game.wokeall) {
        std::atomic_ref<int>(game.word).store(stopround, std::memory_order_release);
        static_cast<void>(futexcall(&game.word, FUTEX_WAKE_PRIVATE, 1, nullptr));
    }
    callorexit("pthread_join", pthread_join(sleeper, nullptr));
    return medianof(game.wakens);
}

// The shared line's game: every player changes the one word on its way
// into a read and on its way out, the hold's ticks between, from start
// until end.
struct linegame {
    ownline line;
    sharedchange change = sharedchange::exchange;
    std::uint64_t turns = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct lineplayer {
    linegame *game = nullptr;
    int place = 0;
    std::uint64_t reads = 0;
    std::int64_t finished = 0; // when its last read ended
    bool pinned = false;
};

// A read's clock is read this seldom, so that the clock costs the reads little.
constexpr std::uint64_t readsperclock = 16;

void *playline(void *arg)
{
    auto *player = static_cast<lineplayer *>(arg);
    linegame &game = *player->game;
    player->pinned = checkcall("pthread_setaffinity_np", pinto(pthread_self(), player->place));
    while (monotonicns() < game.start) {
    }
    // With a hold the clock is read every read, which costs the hold's
    // reads little; without, seldom, so that it does not cost the reads more
    // than the line does.
    const std::uint64_t perclock = game.turns > 0 ? 1 : readsperclock;
    std::uint64_t reads = 0;
    for (;;) {
        if (reads % perclock == 0) {
            player->finished = monotonicns();
            if (player->finished >= game.end) {
                break;
            }
        }
        shared_line_read(&game.line.turn, game.change, [turns = game.turns] {
            // The readers read the clock inside a read only for a hold.
            if (turns > 0) {
                spin(turns);
            }
        });
        ++reads;
    }
    player->reads = reads;
    return nullptr;
}

// One size's reads of subject, a batch at a time until deadline.
template <class Record> figure readsof(const Record &subject, std::int64_t deadline)
{
    const std::size_t reads = std::max<std::size_t>(wordsperbatch * sizeof(int) / subject.bytes(), 1);
    std::vector<double> each;
    keepread(&subject, 0);
    while (each.size() < batches && (each.empty() || monotonicns() < deadline)) {
        const std::int64_t began = monotonicns();
        for (std::size_t i = 0; i < reads; ++i) {
            keepread(&subject, subject.mark());
        }
        each.push_back(static_cast<double>(monotonicns() - began) / static_cast<double>(reads));
    }
    return medianof(std::move(each));
}

// The median of each pair's figure, the pairs timed one after another,
// each by its share of the time left until deadline.
template <class Pair_figure>
figure overpairs(const std::vector<processorpair> &pairs, std::int64_t deadline, Pair_figure pairfigure)
{
    std::vector<double> each;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::int64_t now = monotonicns();
        const auto left = static_cast<std::int64_t>(pairs.size() - i);
        const figure one = pairfigure(pairs[i], now + std::max<std::int64_t>(deadline - now, 0) / left);
        if (one.known) {
            each.push_back(one.value);
        }
    }
    return medianof(std::move(each));
}

} // namespace

std::vector<processorpair> samplepairs(const std::vector<int> &places, std::size_t most)
{
    const std::size_t count = places.size();
    if (count < 2) {
        return {};
    }
    const std::size_t total = std::min(most, count * (count - 1));
    // Starts step through the list by a stride prime to its length, near
    // its golden share, so that pairs at one distance start apart and never
    // twice at one place.
    std::size_t stride = std::max<std::size_t>(count * 618 / 1'000, 1);
    while (std::gcd(stride, count) != 1) {
        ++stride;
    }
    std::vector<processorpair> pairs;
    pairs.reserve(total);
    for (std::size_t k = 0; k < total; ++k) {
        // Distances rise evenly from the neighbour, 1, to count - 1 round
        // the list: far ones, about count / 2 either way, in the middle.
        const std::size_t distance = 1 + k * (count - 1) / total;
        const std::size_t from = k * stride % count;
        pairs.push_back({places[from], places[(from + distance) % count]});
    }
    return pairs;
}

figure transferns(const std::vector<processorpair> &pairs, std::int64_t deadline, transfer_hooks hooks)
{
    return overpairs(pairs, deadline,
                     [hooks](processorpair pair, std::int64_t until) { return pairns(pair, until, hooks); });
}

figure wakens(const std::vector<processorpair> &pairs, std::int64_t deadline)
{
    return overpairs(pairs, deadline, pairwakens);
}

figure atomicns(std::int64_t deadline)
{
    ownline line;
    keepread(&line, 0);
    return medianof(timed_batches(monotonicns, deadline, batches, addsperbatch,
                                  [&line] { line.turn.fetch_add(1, std::memory_order_acq_rel); }));
}

figure barrierns(std::int64_t deadline)
{
    // A lambda, not the function's address: the barrier inlined, with no call around it.
    return medianof(timed_batches(monotonicns, deadline, batches, addsperbatch, [] { fullbarrier(); }));
}

figure sharedlinens(const std::vector<int> &places, const lineplay &play)
{
    if (play.readers < 1 || places.empty()) {
        return {};
    }
    linegame game;
    game.change = play.change;
    game.turns = play.turns;
    // Every player is made and pinned before the start.
    game.start = monotonicns() + linestartns;
    game.end = game.start + play.lengthns;
    std::vector<lineplayer> players(static_cast<std::size_t>(play.readers));
    std::vector<pthread_t> threads(players.size());
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].game = &game;
        players[i].place = readerplace(i, places);
        callorexit("pthread_create", pthread_create(&threads[i], nullptr, playline, &players[i]));
    }
    std::uint64_t reads = 0;
    std::int64_t finished = game.end;
    bool pinned = true;
    for (std::size_t i = 0; i < players.size(); ++i) {
        callorexit("pthread_join", pthread_join(threads[i], nullptr));
        reads += players[i].reads;
        finished = std::max(finished, players[i].finished);
        pinned = pinned && players[i].pinned;
    }
    // Over the time from the start to the last read's end: the reads past
    // the end count with the time they took. A player that started late read
    // for less of it, so the figure errs slow, never fast.
    if (!pinned || reads == 0) {
        return {};
    }
    return {.value = static_cast<double>(finished - game.start) / static_cast<double>(reads), .known = true};
}

std::vector<recordcost> recordreads(const std::vector<long> &bytes, std::int64_t deadline)
{
    std::vector<long> sizes{pair_bytes};
    for (const long each : bytes) {
        if (std::find(sizes.begin(), sizes.end(), each) == sizes.end()) {
            sizes.push_back(each);
        }
    }
    std::vector<recordcost> reads;
    for (const long each : sizes) {
        figure readns;
        if (each <= pair_bytes) {
            const record<2> pair(1);
            readns = readsof(pair, deadline);
        } else {
            const sized_record subject(shape_of(static_cast<std::size_t>(each)), 1);
            readns = readsof(subject, deadline);
        }
        reads.push_back({.bytes = each, .readns = readns});
    }
    return reads;
}

modelmachine modelmachineof(const machinecosts &costs)
{
    return {.transferns = costs.transferns,
            .atomicns = costs.atomicns,
            .barrierns = costs.barrierns,
            .loopns = {},
            .wakens = costs.wakens,
            .reads = costs.reads,
            .lines = {}};
}

machinecosts measurecosts(const std::vector<int> &places, std::int64_t boundns, const std::vector<long> &bytes)
{
    const std::int64_t began = monotonicns();
    const std::int64_t end = began + boundns;
    const std::int64_t ownend = began + boundns / ownshare;
    machinecosts costs;
    costs.atomicns = atomicns(ownend);
    costs.barrierns = barrierns(ownend);
    costs.reads = recordreads(bytes, ownend);
    costs.wakens = wakens(samplepairs(places, wakepairs), ownend + boundns / ownshare);
    costs.transferns = transferns(samplepairs(places, costpairs), end);
    return costs;
}
