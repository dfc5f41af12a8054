// The shared line as a workload's readers change it: readers threads,
// pinned as crossover's readers are, each changing the one word on its way
// into a read and out.

#include "companions/crossover/measure/cost_games.hpp"
#include "companions/crossover/measure/cost_loops.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/machine_costs.hpp"
#include "companions/crossover/measure/schedule.hpp"
#include "companions/crossover/measure/tick_clock.hpp"
#include "companions/crossover/records.hpp"
#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The shared line's game: every player changes the one word on its way
// into a read and on its way out, the hold's ticks between, from start
// until end.
struct line_game {
    own_line line;
    shared_change change = shared_change::exchange;
    std::uint64_t turns = 0;
    std::uint64_t between_turns = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct line_player {
    line_game *game = nullptr;
    int place = 0;
    std::uint64_t reads = 0;
    std::int64_t finished = 0; // when its last read ended
    bool pinned = false;
};

// A read's clock is read this seldom, so that the clock costs the reads little.
constexpr std::uint64_t reads_per_clock = 16;

void *play_line(void *arg)
{
    auto *player = static_cast<line_player *>(arg);
    line_game &game = *player->game;
    player->pinned = checkcall("pthread_setaffinity_np", pinto(pthread_self(), player->place));
    while (monotonic_ns() < game.start) {
    }
    // With a hold the clock is read every read, which costs the hold's
    // reads little; without, seldom, so that it does not cost the reads more
    // than the line does.
    const std::uint64_t per_clock = game.turns > 0 ? 1 : reads_per_clock;
    std::uint64_t reads = 0;
    for (;;) {
        if (reads % per_clock == 0) {
            player->finished = monotonic_ns();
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
        if (game.between_turns > 0) {
            spin(game.between_turns);
        }
        ++reads;
    }
    player->reads = reads;
    return nullptr;
}

} // namespace

figure shared_line_ns(const std::vector<int> &places, const line_play &play)
{
    if (play.readers < 1 || places.empty()) {
        return {};
    }
    line_game game;
    game.change = play.change;
    game.turns = play.turns;
    game.between_turns = play.between_turns;
    // Every player is made and pinned before the start.
    game.start = monotonic_ns() + line_start_ns;
    game.end = game.start + play.length_ns;
    std::vector<line_player> players(static_cast<std::size_t>(play.readers));
    std::vector<pthread_t> threads(players.size());
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].game = &game;
        players[i].place = reader_place(i, places);
        checkorexit("pthread_create", pthread_create(&threads[i], nullptr, play_line, &players[i]));
    }
    std::uint64_t reads = 0;
    std::int64_t finished = game.end;
    bool pinned = true;
    for (std::size_t i = 0; i < players.size(); ++i) {
        checkorexit("pthread_join", pthread_join(threads[i], nullptr));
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
