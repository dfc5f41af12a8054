#include "companions/crossover/sweep.hpp"

#include "companions/crossover/decisions.hpp"
#include "companions/crossover/kindinfos.hpp"
#include "companions/crossover/machine.hpp"
#include "companions/crossover/onewindow.hpp"
#include "companions/crossover/readerpool.hpp"
#include "companions/crossover/readers.hpp"
#include "companions/crossover/tickclock.hpp"
#include "locks/kind.hpp"
#include "locks/kinds.hpp"
#include "locks/median.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace {

using holdturns = std::array<std::uint64_t, nominalholds.size()>;

// The calibration's probes: each at least leastprobens long, the sum alone
// timed probesalone times for its median, and each hold's ticks corrected
// corrections times.
constexpr std::int64_t leastprobens = 5'000'000;
constexpr std::size_t probesalone = 3;
constexpr int corrections = 3;

measuredkinds pairs;

// The kind at index, checked as mustbeidle checks it; none for the bare
// loop's, one past them all.
void checkidle(std::size_t kind)
{
    std::size_t index = 0;
    eachkind(pairs, [&]<pairkind Kind>(Kind &pair) {
        if (index++ == kind) {
            mustbeidle(&pair);
        }
    });
}

// One window of the case on the readers of the pool, as onewindow runs it.
window runwindow(Readerpool *pool, const Case &given, std::int64_t windowns, double *bare = nullptr)
{
    return onewindow(pool, stealns, checkidle, given, windowns, bare);
}

// The ticks of spin for each hold, as the readers run them: one reader
// under no guard reads with the sum alone and with a number of ticks, and
// the difference of their times a read is what those ticks take. Starting
// from the clock's rate, each hold's ticks are corrected by what they took.
holdturns calibrate(Readerpool *pool, std::int64_t windowns)
{
    const double guess = ticksperns();
    const std::int64_t probens = std::max(windowns, leastprobens);
    const auto nsperread = [pool, probens](std::uint64_t turns) {
        Case work;
        work.kind = kindcount - 1; // no guard, the last kind
        work.turns = turns;
        work.readers = 1;
        const window result = runwindow(pool, work, probens);
        return static_cast<double>(probens) / static_cast<double>(std::max<std::uint64_t>(result.readers[0].reads, 1));
    };
    std::array<double, probesalone> alone{};
    std::generate(alone.begin(), alone.end(), [&nsperread] { return nsperread(0); });
    const double medianalone = medianof(std::span<double>(alone));
    holdturns turns{};
    for (std::size_t hold = 1; hold < nominalholds.size(); ++hold) {
        const auto nominal = static_cast<double>(nominalholds[hold].ns);
        double estimate = nominal * guess;
        for (int i = 0; i < corrections; ++i) {
            const double readns = nsperread(static_cast<std::uint64_t>(std::llround(estimate)));
            estimate = correctedticks(estimate, nominal, readns, medianalone);
        }
        turns[hold] = static_cast<std::uint64_t>(std::llround(std::max(estimate, 1.0)));
    }
    return turns;
}

// Runs every case once a repetition, in an order shuffled afresh each time,
// with the bare loop among them.
void runcases(Readerpool *pool, sweepdata *data, const Settings &settings, const holdturns &turns)
{
    const std::size_t cases = data->kinds.size() * data->holds.size() * data->readercounts.size();
    // The last slot is the bare loop's.
    const std::vector<std::vector<std::size_t>> orders = caseorders(cases + 1, settings.repetitions, settings.seed);
    data->bare.assign(static_cast<std::size_t>(settings.repetitions), 0);
    for (long rep = 0; rep < settings.repetitions; ++rep) {
        for (const std::size_t slot : orders[static_cast<std::size_t>(rep)]) {
            Case work;
            if (slot == cases) {
                work.kind = kindcount;
                work.readers = 1;
                static_cast<void>(runwindow(pool, work, settings.windowns, &data->bare[static_cast<std::size_t>(rep)]));
                continue;
            }
            const std::size_t kind = slot % data->kinds.size();
            const std::size_t group = slot / data->kinds.size();
            const std::size_t count = group % data->readercounts.size();
            const std::size_t hold = group / data->readercounts.size();
            work.kind = kind;
            work.turns = turns[hold];
            work.readers = data->readercounts[count];
            window result = runwindow(pool, work, settings.windowns);
            result.repetition = rep;
            result.kind = kind;
            result.hold = hold;
            result.count = count;
            data->windows.push_back(std::move(result));
        }
    }
}

} // namespace

const char *holdname(std::int64_t holdns)
{
    const auto *found = std::find_if(nominalholds.begin(), nominalholds.end(),
                                     [holdns](const Hold &hold) { return hold.ns == holdns; });
    return found == nominalholds.end() ? "" : found->name;
}

sweepdata newsweep(const Settings &settings)
{
    sweepdata data;
    data.kinds = kindinfos();
    for (const Hold &hold : nominalholds) {
        data.holds.push_back(hold.ns);
    }
    data.readercounts = readercountsfor(settings.processors, static_cast<long>(maxreaders));
    data.repetitions = settings.repetitions;
    data.windowns = settings.windowns;
    data.processors = settings.processors;
    data.points = mixpointsfor(settings.writes, settings.bytes, settings.processors, static_cast<long>(maxreaders));
    return data;
}

bool runsweep(sweepdata *data, const Settings &settings, const std::vector<int> &places)
{
    bool made = true;
    eachkind(pairs, [&made]<pairkind Kind>(Kind &pair) { made = made && pair.setup(); });
    Readerpool pool;
    if (!made) {
        return false;
    }
    static Readercrew crew;
    startreaders(&crew, static_cast<std::size_t>(data->readercounts.back()), places, &pool, &pairs);
    const holdturns turns = calibrate(&pool, settings.windowns);
    runcases(&pool, data, settings, turns);
    pool.quit();
    joinreaders(crew);
    made = true;
    eachkind(pairs, [&made]<pairkind Kind>(Kind &pair) { made = made && pair.takedown(); });
    return made;
}
