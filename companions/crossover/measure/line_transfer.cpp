// A cache line's move between two processors: a game of ping-pong on a
// line of their own over each pair, a batch of round trips at a time.

#include "companions/crossover/measure/cost_games.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t rounds_per_batch = 256;

// One pair's game: the pinger stores odd turns and waits for the even one
// after, the answerer waits for each odd turn and stores the next.
struct ping_pong {
    own_line line;
    processor_pair pair;
    std::int64_t deadline = 0;
    transfer_hooks hooks;
    std::vector<double> one_way_ns; // the pinger's, a batch each
};

// Each player tells of a move before it makes it, so that its partner, once
// it sees the move, sees it told.
void store_turn(ping_pong *game, std::int64_t turn)
{
    if (game->hooks.moved != nullptr) {
        game->hooks.moved();
    }
    game->line.turn.store(turn, std::memory_order_release);
}

// Whether the line came to hold turn before the game's deadline.
bool await_turn(const ping_pong &game, std::int64_t turn)
{
    unsigned spins = 0;
    while (game.line.turn.load(std::memory_order_acquire) != turn) {
        if (++spins == spins_per_clock) {
            if (monotonic_ns() >= game.deadline) {
                return false;
            }
            spins = 0;
        }
    }
    return true;
}

void *ping(void *arg)
{
    auto *game = static_cast<ping_pong *>(arg);
    // Off its processor, it would time some other transfer: none.
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.from))) {
        return nullptr;
    }
    std::int64_t turn = 0;
    for (std::size_t batch = 0; batch <= batches; ++batch) {
        const std::int64_t began = game->hooks.clock();
        for (std::int64_t round = 0; round < rounds_per_batch; ++round) {
            store_turn(game, ++turn);
            if (!await_turn(*game, ++turn)) {
                return nullptr;
            }
        }
        const std::int64_t took = game->hooks.clock() - began;
        if (batch > 0) {
            game->one_way_ns.push_back(static_cast<double>(took) / static_cast<double>(2 * rounds_per_batch));
        }
    }
    return nullptr;
}

void *answer(void *arg)
{
    auto *game = static_cast<ping_pong *>(arg);
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.to))) {
        return nullptr;
    }
    const auto last_turn = static_cast<std::int64_t>(2 * (batches + 1)) * rounds_per_batch;
    for (std::int64_t turn = 1; turn < last_turn; turn += 2) {
        if (!await_turn(*game, turn)) {
            return nullptr;
        }
        store_turn(game, turn + 1);
    }
    return nullptr;
}

// One pair's median, or unknown when no batch finished by deadline.
figure pair_ns(processor_pair pair, std::int64_t deadline, transfer_hooks hooks)
{
    ping_pong game;
    game.pair = pair;
    game.deadline = deadline;
    game.hooks = hooks;
    game.one_way_ns.reserve(batches);
    pthread_t pinger{};
    pthread_t answerer{};
    checkorexit("pthread_create", pthread_create(&answerer, nullptr, answer, &game));
    checkorexit("pthread_create", pthread_create(&pinger, nullptr, ping, &game));
    checkorexit("pthread_join", pthread_join(pinger, nullptr));
    checkorexit("pthread_join", pthread_join(answerer, nullptr));
    return median_figure(game.one_way_ns);
}

} // namespace

figure time_transfer(const std::vector<processor_pair> &pairs, std::int64_t deadline, transfer_hooks hooks)
{
    return over_pairs(pairs, deadline,
                      [hooks](processor_pair pair, std::int64_t until) { return pair_ns(pair, until, hooks); });
}
