// A sleeper's wake-up: over each pair, a waker's futex wake on one
// processor to the sleeper, asleep on the other, running again.

#include "companions/crossover/measure/cost_games.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

// A wake-up's game: the sleeper sleeps on the word until the waker moves it
// on and wakes it, round after round; the waker waits first until the
// sleeper is well asleep.
struct wake_game {
    alignas(line_bytes) int word = 0; // the round the waker last moved it to
    alignas(line_bytes) std::atomic<int> asleep{0};
    std::atomic<std::int64_t> sent_ns{0}; // when the waker woke it
    processor_pair pair;
    std::int64_t deadline = 0;
    std::vector<double> wake_ns; // the sleeper's, a round each
    bool woke_all = false;       // the waker's: every round played
};

// Rounds of each pair's game, and how long the waker lets the sleeper
// settle into its sleep: a sleeper still on its way in wakes at once.
constexpr int wake_rounds = 24;
constexpr std::int64_t settle_ns = 50'000;
// The word's value that ends the sleeper's game, a round never played.
constexpr int stop_round = -1;

long futex_call(int *word, int op, int value, const timespec *timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

void *sleep_through(void *arg)
{
    auto *game = static_cast<wake_game *>(arg);
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.to))) {
        return nullptr;
    }
    std::atomic_ref<int> word(game->word);
    for (int round = 0; round < wake_rounds; ++round) {
        game->asleep.store(round + 1, std::memory_order_release);
        while (word.load(std::memory_order_acquire) == round) {
            const std::int64_t left = game->deadline - monotonic_ns();
            if (left <= 0) {
                return nullptr;
            }
            const timespec timeout = timespec_at(left); // relative, as FUTEX_WAIT takes it
            // EAGAIN, the word moved on already, and EINTR both look again.
            static_cast<void>(futex_call(&game->word, FUTEX_WAIT_PRIVATE, round, &timeout));
        }
        const std::int64_t woken = monotonic_ns();
        if (word.load(std::memory_order_acquire) == stop_round) {
            return nullptr;
        }
        game->wake_ns.push_back(static_cast<double>(woken - game->sent_ns.load(std::memory_order_relaxed)));
    }
    return nullptr;
}

void *wake_each(void *arg)
{
    auto *game = static_cast<wake_game *>(arg);
    if (!checkcall("pthread_setaffinity_np", pinto(pthread_self(), game->pair.from))) {
        return nullptr;
    }
    std::atomic_ref<int> word(game->word);
    for (int round = 0; round < wake_rounds; ++round) {
        unsigned spins = 0;
        while (game->asleep.load(std::memory_order_acquire) != round + 1) {
            if (++spins == spins_per_clock) {
                if (monotonic_ns() >= game->deadline) {
                    return nullptr;
                }
                spins = 0;
            }
        }
        const std::int64_t settled = monotonic_ns() + settle_ns;
        while (monotonic_ns() < settled) {
        }
        game->sent_ns.store(monotonic_ns(), std::memory_order_relaxed);
        word.store(round + 1, std::memory_order_release);
        if (futex_call(&game->word, FUTEX_WAKE_PRIVATE, 1, nullptr) < 0 && !checkcall("futex", errno)) {
            return nullptr;
        }
    }
    game->woke_all = true;
    return nullptr;
}

// One pair's median wake-up, or unknown when no round ended by deadline.
figure pair_wake_ns(processor_pair pair, std::int64_t deadline)
{
    wake_game game;
    game.pair = pair;
    game.deadline = deadline;
    game.wake_ns.reserve(wake_rounds);
    pthread_t sleeper{};
    pthread_t waker{};
    checkorexit("pthread_create", pthread_create(&sleeper, nullptr, sleep_through, &game));
    checkorexit("pthread_create", pthread_create(&waker, nullptr, wake_each, &game));
    checkorexit("pthread_join", pthread_join(waker, nullptr));
    // A waker that gave up leaves the sleeper to its deadline: stop it now.
    if (!game.woke_all) {
        std::atomic_ref<int>(game.word).store(stop_round, std::memory_order_release);
        static_cast<void>(futex_call(&game.word, FUTEX_WAKE_PRIVATE, 1, nullptr));
    }
    checkorexit("pthread_join", pthread_join(sleeper, nullptr));
    return median_figure(game.wake_ns);
}

} // namespace

figure time_wake_up(const std::vector<processor_pair> &pairs, std::int64_t deadline)
{
    return over_pairs(pairs, deadline, pair_wake_ns);
}
