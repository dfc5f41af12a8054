// crossover: when a read hold pays off, for every kind of guard in locks/.
// Readers loop on reads of the pair, each read working for a calibrated time
// inside the read side, and the reads that begin inside a window of wall
// time are counted. Each repetition runs every case (kind, hold, reader
// count) once, in an order shuffled afresh, on reader threads that persist
// from window to window. Each reader's processor time and involuntary
// switches, and the machine's steal time, mark the windows in which the
// readers did not all run; the analysis (analysis.hpp) takes its medians
// from the rest, and no guard at all is the control for every row.

#include "companions/commandline.hpp"
#include "companions/crossover/analysis.hpp"
#include "locks/locks.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr std::array<std::int64_t, 5> nominalholds{0, 100, 1'000, 10'000, 100'000}; // work inside each read, ns
constexpr std::size_t maxreaders = 255;
constexpr long maxrepetitions = 50;
constexpr std::int64_t leadns = 2'000'000; // readers woken and reading before a window opens
constexpr std::size_t kindcount = std::tuple_size_v<measuredkinds>;

// The processor's own count of time: on x86 the time-stamp counter, which
// ticks at one rate whatever the core's speed, and costs a few ns to read.
inline std::uint64_t ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return static_cast<std::uint64_t>(monotonicns());
#endif
}

// Keeps a thread busy for a number of ticks: a clock read for each turn of
// a loop would cost a third of a 100 ns hold, and turns alone go faster or
// slower with the core's speed and its neighbour's work.
inline void spin(std::uint64_t count)
{
    const std::uint64_t until = ticks() + count;
    while (ticks() < until) {
    }
}

// Ticks to a nanosecond, against CLOCK_MONOTONIC: the first guess, which
// the readers' own windows then correct.
double ticksperns()
{
    const std::int64_t began = monotonicns();
    const std::uint64_t first = ticks();
    sleepuntil(began + 10'000'000);
    const std::int64_t took = monotonicns() - began;
    return static_cast<double>(ticks() - first) / static_cast<double>(std::max<std::int64_t>(took, 1));
}

// One window's case, as every reader sees it.
struct Case {
    std::size_t kind = 0; // into measuredkinds; kindcount for the bare loop
    std::uint64_t turns = 0;
    long readers = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t grace = 0; // how long past the end a reader goes on for the others
};

// The readers' meeting point. The case is handed over under the mutex; the
// counters below it are the readers' replies.
struct Pool {
    pthread_mutex_t mutex{};
    pthread_cond_t next{};     // a new case, or the end
    pthread_cond_t finished{}; // every reader's reply is in
    unsigned generation = 0;   // guarded by mutex, with current, quit and done
    Case current;
    bool quit = false;
    long done = 0;
    std::atomic<long> passed{0}; // readers past the window's end
    std::array<readerwindow, maxreaders> result{};
    double bare = 0; // reads a second of the bare loop
};

Pool pool;
measuredkinds pairs;
std::atomic<unsigned> sink{0};

struct Usage {
    std::int64_t cpuns = 0;
    std::int64_t involuntary = 0;
};

Usage usagenow()
{
    rusage usage{};
    static_cast<void>(getrusage(RUSAGE_THREAD, &usage));
    return {threadcpuns(), static_cast<std::int64_t>(usage.ru_nivcsw)};
}

// A thread's handles, one for each kind that needs one.
template <class Kinds> struct Handles;
template <class... Kinds> struct Handles<std::tuple<Kinds...>> {
    std::tuple<typename Kinds::reader...> of;
};
using readerhandles = Handles<measuredkinds>;

// Reads for the window, counting the batches of reads that begin inside it.
// The clock is read once a batch, and a batch grows or shrinks to take about
// two microseconds, so that the clock costs little beside the shortest read.
// Past the end a reader goes on until all are past it, so that none gains
// from the others having stopped, but only for the grace: a reader that
// never came does not keep the others spinning.
template <pairkind Kind, bool working>
readerwindow readwindow(Kind &kind, typename Kind::reader &handle, const Case &work)
{
    const std::uint64_t turns = work.turns;
    const auto inside = [turns] {
        if constexpr (working) {
            spin(turns);
        } else {
            static_cast<void>(turns); // the sum alone
        }
    };
    std::uint64_t batch = 1;
    std::uint64_t retries = 0;
    unsigned seen = 0;
    const auto readbatch = [&](std::int64_t began) {
        for (std::uint64_t i = 0; i < batch; ++i) {
            seen += static_cast<unsigned>(kind.read(handle, inside, &retries));
        }
        const std::int64_t now = monotonicns();
        if (now - began < 1'000 && batch < 65'536) {
            batch *= 2;
        } else if (now - began > 4'000 && batch > 1) {
            batch /= 2;
        }
        return now;
    };
    std::int64_t now = monotonicns();
    while (now < work.start) {
        now = readbatch(now);
    }
    const Usage before = usagenow();
    std::uint64_t counted = 0;
    while (now < work.end) {
        counted += batch;
        now = readbatch(now);
    }
    const Usage after = usagenow();
    pool.passed.fetch_add(1);
    while (pool.passed.load() < work.readers && now < work.end + work.grace) {
        now = readbatch(now);
    }
    // The sums go nowhere, but the reads must be made.
    sink.fetch_add(seen, std::memory_order_relaxed);
    return {counted, after.cpuns - before.cpuns, after.involuntary - before.involuntary};
}

// The loads alone in a plain loop, timed from outside: what no guard's
// template and the batches cost is the difference.
[[gnu::noinline]] unsigned bareloop(const std::atomic<int> &x, const std::atomic<int> &y, std::uint64_t reads)
{
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < reads; ++i) {
        sum += static_cast<unsigned>(x.load(std::memory_order_relaxed)) +
               static_cast<unsigned>(y.load(std::memory_order_relaxed));
    }
    return sum;
}

double barewindow(const Case &work)
{
    // Not const, and stored here: loads of a constant object may be folded
    // away, as clang does, leaving no loads to time.
    static std::atomic<int> x{0};
    static std::atomic<int> y{0};
    x.store(12, std::memory_order_relaxed);
    y.store(90, std::memory_order_relaxed);
    constexpr std::uint64_t chunk = 1U << 16U;
    sleepuntil(work.start);
    std::uint64_t reads = 0;
    unsigned sum = 0;
    const std::int64_t began = monotonicns();
    std::int64_t now = began;
    while (now < work.end) {
        sum += bareloop(x, y, chunk);
        reads += chunk;
        now = monotonicns();
    }
    sink.fetch_add(sum, std::memory_order_relaxed);
    return static_cast<double>(reads) * 1e9 / static_cast<double>(std::max<std::int64_t>(now - began, 1));
}

// One reader's window of the kind at index, with or without work inside.
template <std::size_t index> readerwindow readkind(readerhandles *handles, const Case &work)
{
    auto &kind = std::get<index>(pairs);
    auto &handle = std::get<index>(handles->of);
    return work.turns > 0 ? readwindow<std::remove_reference_t<decltype(kind)>, true>(kind, handle, work)
                          : readwindow<std::remove_reference_t<decltype(kind)>, false>(kind, handle, work);
}

using windowfunction = readerwindow (*)(readerhandles *, const Case &);
template <std::size_t... index>
constexpr std::array<windowfunction, kindcount> windowfunctions(std::index_sequence<index...> /*kinds*/)
{
    return {readkind<index>...};
}
constexpr std::array<windowfunction, kindcount> readers = windowfunctions(std::make_index_sequence<kindcount>{});

// Each kind's handle made ready for it, and undone, on the reader's thread.
template <std::size_t... index> void enrolall(readerhandles *handles, std::index_sequence<index...> /*kinds*/)
{
    (static_cast<void>(std::get<index>(pairs).enrol(&std::get<index>(handles->of))), ...);
}
template <std::size_t... index> void leaveall(readerhandles *handles, std::index_sequence<index...> /*kinds*/)
{
    (std::get<index>(pairs).leave(&std::get<index>(handles->of)), ...);
}

void *reader(void *arg)
{
    const std::size_t index = *static_cast<const std::size_t *>(arg);
    readerhandles handles;
    enrolall(&handles, std::make_index_sequence<kindcount>{});
    unsigned seen = 0;
    for (;;) {
        callorexit("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
        while (pool.generation == seen && !pool.quit) {
            callorexit("pthread_cond_wait", pthread_cond_wait(&pool.next, &pool.mutex));
        }
        seen = pool.generation;
        const Case work = pool.current;
        const bool quit = pool.quit;
        callorexit("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
        if (quit) {
            break;
        }
        if (static_cast<long>(index) >= work.readers) {
            continue;
        }
        readerwindow mine;
        double bare = 0;
        if (work.kind == kindcount) {
            bare = barewindow(work);
        } else {
            mine = readers[work.kind](&handles, work);
        }
        callorexit("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
        pool.result[index] = mine;
        pool.bare = work.kind == kindcount ? bare : pool.bare;
        ++pool.done;
        callorexit("pthread_cond_signal", pthread_cond_signal(&pool.finished));
        callorexit("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
    }
    leaveall(&handles, std::make_index_sequence<kindcount>{});
    return nullptr;
}

// The steal time of every processor so far, in ns, from /proc/stat; -1
// where the kernel gives none.
std::int64_t stealns()
{
    FILE *stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) {
        return -1;
    }
    std::array<unsigned long long, 8> cpu{};
    // NOLINTNEXTLINE(cert-err34-c): the kernel's own counters, and every one of them must convert
    const int got = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", cpu.data(), &cpu[1], &cpu[2],
                                &cpu[3], &cpu[4], &cpu[5], &cpu[6], &cpu[7]);
    static_cast<void>(std::fclose(stat));
    const long hertz = sysconf(_SC_CLK_TCK);
    if (got != 8 || hertz <= 0) {
        return -1;
    }
    return static_cast<std::int64_t>(cpu[7]) * (1'000'000'000 / hertz);
}

// The kind at index, checked as mustbeidle checks it.
void checkidle(std::size_t kind)
{
    std::size_t index = 0;
    eachkind(pairs, [&]<pairkind Kind>(Kind &pair) {
        if (index++ == kind) {
            mustbeidle(&pair);
        }
    });
}

// One window: hands the case to the readers, lets them read through it, and
// collects what each saw.
window runwindow(const Case &given, std::int64_t windowns)
{
    Case work = given;
    callorexit("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    work.start = monotonicns() + leadns;
    work.end = work.start + windowns;
    work.grace = std::min<std::int64_t>(windowns, 2'000'000);
    pool.current = work;
    pool.result = {};
    pool.done = 0;
    pool.passed.store(0);
    ++pool.generation;
    callorexit("pthread_cond_broadcast", pthread_cond_broadcast(&pool.next));
    callorexit("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));

    sleepuntil(work.start);
    const std::int64_t stealbefore = stealns();
    sleepuntil(work.end);
    const std::int64_t stealafter = stealns();
    window result;
    result.stealns = stealbefore < 0 || stealafter < 0 ? -1 : stealafter - stealbefore;
    callorexit("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    while (pool.done < work.readers) {
        callorexit("pthread_cond_wait", pthread_cond_wait(&pool.finished, &pool.mutex));
    }
    result.readers.assign(pool.result.begin(), pool.result.begin() + work.readers);
    callorexit("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
    if (work.kind < kindcount) {
        checkidle(work.kind);
    }
    return result;
}

// A uniform draw from 0 to bound - 1, by rejection: the standard library's
// distributions differ between libraries, and a seed must repeat a run anywhere.
std::uint64_t drawbelow(std::mt19937_64 *random, std::uint64_t bound)
{
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        const std::uint64_t drawn = (*random)();
        if (drawn < limit) {
            return drawn % bound;
        }
    }
}

// Fisher and Yates' shuffle, uniform over every order.
void shuffle(std::vector<std::size_t> *order, std::mt19937_64 *random)
{
    for (std::size_t i = order->size(); i > 1; --i) {
        // Below i, so within a size_t of any width.
        std::swap((*order)[i - 1], (*order)[static_cast<std::size_t>(drawbelow(random, i))]);
    }
}

// The ticks of spin for each hold, as the readers run them: one reader
// under no guard reads with the sum alone and with a number of ticks, and
// the difference of their times a read is what those ticks take. Starting
// from the clock's rate, each hold's ticks are corrected three times by what
// they took.
std::array<std::uint64_t, nominalholds.size()> calibrate(std::int64_t windowns)
{
    const double guess = ticksperns();
    const std::int64_t probens = std::max<std::int64_t>(windowns, 5'000'000);
    const auto nsperread = [probens](std::uint64_t turns) {
        Case work;
        work.kind = kindcount - 1; // no guard, the last kind
        work.turns = turns;
        work.readers = 1;
        const window result = runwindow(work, probens);
        return static_cast<double>(probens) / static_cast<double>(std::max<std::uint64_t>(result.readers[0].reads, 1));
    };
    std::array<double, 3> alone{nsperread(0), nsperread(0), nsperread(0)};
    std::sort(alone.begin(), alone.end());
    std::array<std::uint64_t, nominalholds.size()> turns{};
    for (std::size_t hold = 1; hold < nominalholds.size(); ++hold) {
        const auto nominal = static_cast<double>(nominalholds[hold]);
        double estimate = nominal * guess;
        for (int i = 0; i < 3; ++i) {
            const double took = nsperread(static_cast<std::uint64_t>(std::llround(estimate))) - alone[1];
            estimate = took > 0 ? std::clamp(estimate * nominal / took, estimate / 4, estimate * 4) : estimate;
        }
        turns[hold] = static_cast<std::uint64_t>(std::llround(std::max(estimate, 1.0)));
    }
    return turns;
}

struct Settings {
    long repetitions = 10;
    std::int64_t windowns = 20'000'000;
    std::uint64_t seed = 0;
    const char *out = nullptr;
    long processors = 1; // that the sweep may run on
};

// Runs every case once a repetition, in an order shuffled afresh each time,
// with the bare loop among them.
void runsweep(sweepdata *data, const Settings &settings, const std::array<std::uint64_t, nominalholds.size()> &turns)
{
    const std::size_t cases = data->kinds.size() * data->holds.size() * data->readercounts.size();
    std::mt19937_64 random(settings.seed);
    std::vector<std::size_t> order(cases + 1);
    data->bare.assign(static_cast<std::size_t>(settings.repetitions), 0);
    for (long rep = 0; rep < settings.repetitions; ++rep) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        shuffle(&order, &random);
        for (const std::size_t slot : order) {
            Case work;
            if (slot == cases) {
                work.kind = kindcount;
                work.readers = 1;
                static_cast<void>(runwindow(work, settings.windowns));
                data->bare[static_cast<std::size_t>(rep)] = pool.bare;
                continue;
            }
            const std::size_t kind = slot % data->kinds.size();
            const std::size_t group = slot / data->kinds.size();
            const std::size_t count = group % data->readercounts.size();
            const std::size_t hold = group / data->readercounts.size();
            work.kind = kind;
            work.turns = turns[hold];
            work.readers = data->readercounts[count];
            window result = runwindow(work, settings.windowns);
            result.repetition = rep;
            result.kind = kind;
            result.hold = hold;
            result.count = count;
            data->windows.push_back(std::move(result));
        }
    }
}

const char *holdname(std::int64_t holdns)
{
    switch (holdns) {
    case 0:
        return "sum alone";
    case 100:
        return "100 ns";
    case 1'000:
        return "1 us";
    case 10'000:
        return "10 us";
    default:
        return "100 us";
    }
}

// The processor's name from /proc/cpuinfo, or "" where it gives none.
void processorname(char *name, std::size_t size)
{
    name[0] = '\0';
    FILE *info = std::fopen("/proc/cpuinfo", "re");
    if (info == nullptr) {
        return;
    }
    std::array<char, 256> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), info) != nullptr) {
        if (std::strncmp(line.data(), "model name", 10) == 0) {
            const char *colon = std::strchr(line.data(), ':');
            if (colon != nullptr) {
                static_cast<void>(std::snprintf(name, size, "%s", colon + 2));
                name[std::strcspn(name, "\n\"\\")] = '\0';
            }
            break;
        }
    }
    static_cast<void>(std::fclose(info));
}

const char *readerword(long count)
{
    return count == 1 ? "reader" : "readers";
}

// A figure as the table prints it: "-" when the run cannot support it.
struct Text {
    std::array<char, 32> text{};
};

Text shown(figure value, const char *format)
{
    Text out;
    if (value.known) {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), format, value.value));
    } else {
        out.text[0] = '-';
    }
    return out;
}

// A figure as JSON has it: null when unknown, never nan or inf.
Text json(figure value)
{
    Text out;
    if (value.known && std::isfinite(value.value)) {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "%.6g", value.value));
    } else {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "null"));
    }
    return out;
}

// A range over the repetitions, "a to b (of n)", or "-" with why.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the format of the figures, then why there are none
void printrange(int *error, const char *what, const range &value, const char *format, const char *whynot)
{
    if (!value.least.known) {
        notewrite(error, std::printf("%s: - (%s)\n", what, whynot));
        return;
    }
    const Text least = shown(value.least, format);
    const Text greatest = shown(value.greatest, format);
    notewrite(error, std::printf("%s: %s to %s, over %ld %s\n", what, least.text.data(), greatest.text.data(),
                                 value.from, value.from == 1 ? "repetition" : "repetitions"));
}

const char *marknames(unsigned marks)
{
    static std::array<char, 64> text{};
    text[0] = '\0';
    const auto add = [](const char *word) {
        const std::size_t used = std::strlen(text.data());
        static_cast<void>(
            std::snprintf(text.data() + used, text.size() - used, "%s\"%s\"", used == 0 ? "" : ", ", word));
    };
    if ((marks & switchedout) != 0) {
        add("switched out");
    }
    if ((marks & stolen) != 0) {
        add("steal");
    }
    if ((marks & ranshort) != 0) {
        add("ran short");
    }
    return text.data();
}

// Every window in the order it ran, every row, the holds as measured and the
// conclusions, as JSON: one window or row to a line.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the file's parts, in its order
bool writejson(const sweepdata &data, const analysis &result, const Settings &settings, const char *machine)
{
    FILE *out = std::fopen(settings.out, "we");
    if (out == nullptr) {
        reporterror(settings.out, errno);
        return false;
    }
    int error = 0;
    notewrite(&error, std::fprintf(out,
                                   "{\"machine\": \"%s\", \"seed\": %" PRIu64 ", \"window_ns\": %" PRId64
                                   ", \"repetitions\": %ld,\n\"holds\": [",
                                   machine, settings.seed, data.windowns, data.repetitions));
    for (std::size_t hold = 0; hold < result.holds.size(); ++hold) {
        const holdlength &length = result.holds[hold];
        notewrite(&error, std::fprintf(out,
                                       "%s{\"nominal_ns\": %" PRId64 ", \"measured_ns\": %s, "
                                       "\"measured_ns_most_readers\": %s, \"within\": %s}",
                                       hold == 0 ? "" : ", ", length.nominalns, json(length.onereader).text.data(),
                                       json(length.mostreaders).text.data(), length.within ? "true" : "false"));
    }
    notewrite(&error, std::fprintf(out, "],\n\"bare_reads_per_s\": ["));
    for (std::size_t rep = 0; rep < data.bare.size(); ++rep) {
        notewrite(&error,
                  std::fprintf(out, "%s%s", rep == 0 ? "" : ", ", json(figure{data.bare[rep], true}).text.data()));
    }
    notewrite(&error, std::fprintf(out, "],\n\"windows\": [\n"));
    for (std::size_t i = 0; i < data.windows.size(); ++i) {
        const window &win = data.windows[i];
        notewrite(&error,
                  std::fprintf(out,
                               "%s{\"repetition\": %ld, \"kind\": \"%s\", \"hold_ns\": %" PRId64
                               ", \"readers\": %ld, \"steal_ns\": %" PRId64 ", \"marks\": [%s], \"reads\": [",
                               i == 0 ? "" : ",\n", win.repetition, data.kinds[win.kind].name, data.holds[win.hold],
                               data.readercounts[win.count], win.stealns, marknames(result.marks[i])));
        for (std::size_t r = 0; r < win.readers.size(); ++r) {
            notewrite(&error, std::fprintf(out, "%s%" PRIu64, r == 0 ? "" : ", ", win.readers[r].reads));
        }
        notewrite(&error, std::fprintf(out, "], \"cpu_ns\": ["));
        for (std::size_t r = 0; r < win.readers.size(); ++r) {
            notewrite(&error, std::fprintf(out, "%s%" PRId64, r == 0 ? "" : ", ", win.readers[r].cpuns));
        }
        notewrite(&error, std::fprintf(out, "], \"involuntary\": ["));
        for (std::size_t r = 0; r < win.readers.size(); ++r) {
            notewrite(&error, std::fprintf(out, "%s%" PRId64, r == 0 ? "" : ", ", win.readers[r].involuntary));
        }
        notewrite(&error, std::fprintf(out, "]}"));
    }
    notewrite(&error, std::fprintf(out, "\n],\n\"rows\": [\n"));
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        const row &r = result.rows[i];
        notewrite(&error,
                  std::fprintf(out,
                               "%s{\"kind\": \"%s\", \"hold_ns\": %" PRId64 ", \"readers\": %ld, \"reads_per_s\": %s, "
                               "\"least\": %s, \"greatest\": %s, \"efficiency\": %s, \"vs_no_guard\": %s, "
                               "\"most_one_reader\": %s, \"fewest_one_reader\": %s, \"marked\": %ld}",
                               i == 0 ? "" : ",\n", data.kinds[r.kind].name, data.holds[r.hold],
                               data.readercounts[r.count], json(r.rate).text.data(), json(r.least).text.data(),
                               json(r.greatest).text.data(), json(r.efficiency).text.data(), json(r.vsnone).text.data(),
                               json(r.most).text.data(), json(r.fewest).text.data(), r.marked));
    }
    const auto jsonrange = [&](const char *name, const range &value, const char *comma) {
        notewrite(&error,
                  std::fprintf(out, "\"%s\": {\"least\": %s, \"greatest\": %s, \"repetitions\": %ld}%s\n", name,
                               json(value.least).text.data(), json(value.greatest).text.data(), value.from, comma));
    };
    notewrite(&error, std::fprintf(out, "\n],\n\"conclusions\": {\n"));
    jsonrange("ceiling", result.ceiling, ",");
    jsonrange("rule_agreed_holds", result.agreedholds, ",");
    jsonrange("reader_first_over_mutex", result.readerfirstovermutex, ",");
    jsonrange("one_word_over_no_guard_one_reader", result.onewordonereader, ",");
    jsonrange("one_word_over_no_guard_most_readers", result.onewordmostreaders, ",");
    jsonrange("seqlock_over_no_guard_one_reader", result.seqlockonereader, ",");
    jsonrange("seqlock_over_no_guard_most_readers", result.seqlockmostreaders, ",");
    jsonrange("no_guard_over_bare_loop", result.noguardoverbare, "");
    notewrite(&error, std::fprintf(out, "}}\n"));
    if (error == 0 && std::fflush(out) != 0) {
        error = errno;
    }
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        reporterror(settings.out, error);
        return false;
    }
    return true;
}

// The table, then the holds as measured, the conclusions, and the rule
// checked against the sweep.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the output's parts, in its order
bool printtables(const sweepdata &data, const analysis &result, const Settings &settings, const char *machine)
{
    int error = 0;
    const long most = data.readercounts.back();
    notewrite(&error,
              std::printf("Reads of the pair a second under every kind of guard; %s.\n"
                          "Seed %" PRIu64 ". Each figure is the median of the unmarked windows of %lld ms,\n"
                          "one a repetition of %ld; each repetition ran every case once, in an order\n"
                          "shuffled afresh.\n",
                          machine, settings.seed, static_cast<long long>(data.windowns / 1'000'000), data.repetitions));
    notewrite(&error, std::printf("efficiency: reads/s over N x the same kind's with one reader, 1 when the readers\n"
                                  "do not slow each other, 1/N when they take turns. vs none: over no guard's\n"
                                  "reads/s, the loads alone. one reader: the most and the fewest reads/s of one\n"
                                  "of the N. marked: windows left out, in which a reader was switched out against\n"
                                  "its will, the hypervisor stole time, or a reader that never sleeps ran for\n"
                                  "less than 90 %% of the window. -: no unmarked window to tell.\n"));
    for (std::size_t hold = 0; hold < data.holds.size(); ++hold) {
        notewrite(&error, std::printf("\n%s inside each read\n%-18s %3s %9s %9s %9s %6s %7s %9s %9s %6s\n",
                                      holdname(data.holds[hold]), "lock", "N", "reads/s", "least", "greatest", "effic",
                                      "vs none", "most", "fewest", "marked"));
        for (std::size_t count = 0; count < data.readercounts.size(); ++count) {
            for (std::size_t kind = 0; kind < data.kinds.size(); ++kind) {
                const row &r = result.rows[rowindex(data, kind, hold, count)];
                notewrite(&error,
                          std::printf("%-18s %3ld %9s %9s %9s %6s %7s %9s %9s %3ld/%-2ld\n", data.kinds[kind].name,
                                      data.readercounts[count], shown(r.rate, "%.3g").text.data(),
                                      shown(r.least, "%.3g").text.data(), shown(r.greatest, "%.3g").text.data(),
                                      shown(r.efficiency, "%.2f").text.data(), shown(r.vsnone, "%.3f").text.data(),
                                      shown(r.most, "%.3g").text.data(), shown(r.fewest, "%.3g").text.data(), r.marked,
                                      data.repetitions));
            }
        }
    }
    for (const absentkind &absent : absentkinds()) {
        notewrite(&error, std::printf("%-18s not built (%s)\n", absent.name, absent.why));
    }

    notewrite(&error, std::printf("\nThe holds as measured: no guard's time a read at each, less its time with the\n"
                                  "sum alone, in ns, with 1 reader and with %ld %s; within %.0f %% of nominal?\n",
                                  most, readerword(most), holdtolerance * 100));
    for (const holdlength &length : result.holds) {
        if (length.nominalns == 0) {
            continue;
        }
        notewrite(&error, std::printf("%8" PRId64 " ns: %9s %9s  %s\n", length.nominalns,
                                      shown(length.onereader, "%.1f").text.data(),
                                      shown(length.mostreaders, "%.1f").text.data(), length.within ? "yes" : "no"));
    }

    notewrite(&error, std::printf("\nWhat the sweep shows, each the least and greatest over the repetitions whose\n"
                                  "windows it is read from were unmarked (%ld of %zu windows marked):\n",
                                  result.markedwindows, data.windows.size()));
    const char *unmarked = "no repetition had both windows unmarked";
    printrange(&error, "no guard over a bare loop of the loads, sum alone, 1 reader", result.noguardoverbare, "%.2f",
               unmarked);
    printrange(&error, "one word over no guard, sum alone, 1 reader", result.onewordonereader, "%.2f", unmarked);
    std::array<char, 96> what{};
    // With one reader the most are the one, already shown.
    if (most > 1) {
        static_cast<void>(
            std::snprintf(what.data(), what.size(), "one word over no guard, sum alone, %ld readers", most));
        printrange(&error, what.data(), result.onewordmostreaders, "%.2f", unmarked);
    }
    printrange(&error, "seqlock over no guard, sum alone, 1 reader", result.seqlockonereader, "%.2f", unmarked);
    if (most > 1) {
        static_cast<void>(
            std::snprintf(what.data(), what.size(), "seqlock over no guard, sum alone, %ld readers", most));
        printrange(&error, what.data(), result.seqlockmostreaders, "%.2f", unmarked);
    }
    static_cast<void>(
        std::snprintf(what.data(), what.size(), "reader-first over the mutex, 1 us, %ld %s", most, readerword(most)));
    printrange(&error, what.data(), result.readerfirstovermutex, "%.1f", unmarked);

    if (!result.canjudge) {
        notewrite(&error, std::printf("\nOne reader on %ld %s: no ceiling, nor rule to judge by.\n",
                                      settings.processors, settings.processors == 1 ? "processor" : "processors"));
        return finishoutput(error);
    }
    printrange(&error,
               "\nThe ceiling: the most reads/s of a kind that writes a shared word on every read,\n"
               "sum alone, more than one reader",
               result.ceiling, "%.3g", "every such window was marked");
    notewrite(&error, std::printf("\nThe rule it gives: N readers whose reads each take one transfer (1 / ceiling)\n"
                                  "or less reach about the ceiling in all; a read side pays off over the mutex\n"
                                  "(%.1f times its reads/s) once a read takes longer than a transfer, and lets all\n"
                                  "N run at full speed (efficiency %.1f) once it takes N transfers. Against the\n"
                                  "sweep, reader-first with %ld readers, each repetition on its own ceiling:\n"
                                  "%-10s %6s %8s %7s\n",
                                  paysoff, fullspeed, most, "hold", "agrees", "differs", "excused"));
    for (const rulecheck &check : result.rule) {
        notewrite(&error, std::printf("%-10s %6ld %8ld %7ld\n", holdname(data.holds[check.hold]), check.agreed,
                                      check.differed, check.excused));
    }
    notewrite(&error, std::printf("excused: a window that decides it was marked.\n"));
    static_cast<void>(
        std::snprintf(what.data(), what.size(), "The holds, of %zu, at which the rule agreed", data.holds.size()));
    printrange(&error, what.data(), result.agreedholds, "%.0f", "no repetition could be judged");
    return finishoutput(error);
}

constexpr const char *help = "Measure reads of a pair of integers a second under every kind of guard that\n"
                             "writerwait knows, and under none, for 1, 2, 4, ... readers and one fewer than\n"
                             "the processors, with 0, 100 ns, 1 us, 10 us and 100 us of work inside each\n"
                             "read, every case side by side in time in an order shuffled afresh each\n"
                             "repetition; then derive the ceiling of a lock that writes a shared word, and\n"
                             "check the rule it gives against the sweep.\n"
                             "\n"
                             "  --repetitions=N  windows of each case, 1 to 50 (default 10)\n"
                             "  --window=MS      each window's length in milliseconds, 1 to 1000 (default 20)\n"
                             "  --seed=N         the shuffle's seed, to repeat a run (default: from the clock)\n"
                             "  --out=FILE       also write every window and every row to FILE, as JSON\n"
                             "  --help           display this help and exit\n"
                             "  --version        output version information and exit\n"
                             "\n"
                             "The defaults take about a minute on 15 processors.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  the tables were printed\n"
                             "  1  a thread call or the output failed\n"
                             "  2  a bad argument\n"
                             "  134  a lock call failed, or a release left its hold taken: the process\n"
                             "       aborts rather than go on unguarded\n"
                             "  141  standard output is a pipe whose reader has left (SIGPIPE)\n";

// The reader counts: 1, 2, 4, ... below processors - 1, then processors - 1
// itself, the most that leave one processor free; one reader on one.
std::vector<long> readercountsfor(long processors)
{
    const long most = std::clamp(processors - 1, 1L, static_cast<long>(maxreaders));
    std::vector<long> counts;
    for (long count = 1; count < most; count *= 2) {
        counts.push_back(count);
    }
    counts.push_back(most);
    return counts;
}

// The processors in a set, in order; the first one alone if it names none.
std::vector<int> processorsof(const cpu_set_t &cpus)
{
    std::vector<int> places;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cpus)) {
            places.push_back(static_cast<int>(cpu));
        }
    }
    if (places.empty()) {
        places.push_back(0);
    }
    return places;
}

// Keeps a thread on one processor; pthread_setaffinity_np's result.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a thread and a processor, of different types
int pinto(pthread_t thread, int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(cpu), &one);
    return pthread_setaffinity_np(thread, sizeof one, &one);
}

// The kinds as the analysis sees them.
std::vector<kindinfo> kindinfos()
{
    std::vector<kindinfo> infos;
    eachkind(pairs, [&infos]<pairkind Kind>([[maybe_unused]] Kind &kind) {
        infos.push_back({.name = Kind::traits.name,
                         .readwritesshared = Kind::traits.readwritesshared,
                         .readerssleep = Kind::traits.readerssleep,
                         .control = !Kind::traits.whole,
                         .mutex = std::is_same_v<Kind, mutexkind>,
                         .readerfirst = std::is_same_v<Kind, readerfirstkind>});
    });
    return infos;
}

enum optionkey { repetitionskey = 'r', windowkey = 'w', seedkey = 's', outkey = 'o' };

// Reads the options into settings; false, with the status to exit with,
// where the run must not go on.
bool readsettings(const Command &command, int argc, char **argv, Settings *settings, int *status)
{
    const std::array<Option, 4> options{
        {{"repetitions", repetitionskey}, {"window", windowkey}, {"seed", seedkey}, {"out", outkey}}};
    for (;;) {
        const int key = nextoption(command, argc, argv, options.data(), static_cast<int>(options.size()), status);
        if (key == 0) {
            break;
        }
        if (key < 0) {
            return false;
        }
        if (key == repetitionskey) {
            settings->repetitions = wholenumber(optarg, 1, maxrepetitions);
            if (settings->repetitions < 0) {
                *status = refuse("invalid number of repetitions:", optarg);
                return false;
            }
        } else if (key == windowkey) {
            const long ms = wholenumber(optarg, 1, 1000);
            if (ms < 0) {
                *status = refuse("invalid window:", optarg);
                return false;
            }
            settings->windowns = ms * 1'000'000;
        } else if (key == seedkey) {
            const long seed = wholenumber(optarg, 0, LONG_MAX);
            if (seed < 0) {
                *status = refuse("invalid seed:", optarg);
                return false;
            }
            settings->seed = static_cast<std::uint64_t>(seed);
        } else {
            settings->out = optarg;
        }
    }
    if (optind < argc) {
        *status = refuse("extra operand", argv[optind]);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const Command command{.name = "crossover",
                          .invalid = "",
                          .low = 0,
                          .high = 0,
                          .fallback = 0,
                          .help = help,
                          .synopsis = "[OPTION]..."};
    setreporting(command.name, nullptr);
    Settings settings;
    // A seed that --seed takes back on every build, 32-bit included.
    settings.seed = (static_cast<std::uint64_t>(monotonicns()) ^ static_cast<std::uint64_t>(getpid())) & 0x7fffffffU;
    int status = 0;
    if (!readsettings(command, argc, argv, &settings, &status)) {
        return status;
    }

    // As many readers as can run at once here with one processor to spare:
    // the sweep measures locks, not the scheduler.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        CPU_ZERO(&cpus);
    }
    const long processors = std::max(CPU_COUNT(&cpus), 1);
    settings.processors = processors;
    sweepdata data;
    data.kinds = kindinfos();
    data.holds.assign(nominalholds.begin(), nominalholds.end());
    data.readercounts = readercountsfor(processors);
    data.repetitions = settings.repetitions;
    data.windowns = settings.windowns;

    bool made = true;
    eachkind(pairs, [&made]<pairkind Kind>(Kind &pair) { made = made && pair.setup(); });
    callorexit("pthread_mutex_init", pthread_mutex_init(&pool.mutex, nullptr));
    callorexit("pthread_cond_init", pthread_cond_init(&pool.next, nullptr));
    callorexit("pthread_cond_init", pthread_cond_init(&pool.finished, nullptr));
    if (!made) {
        return EXIT_FAILURE;
    }
    static std::array<pthread_t, maxreaders> threads{};
    static std::array<std::size_t, maxreaders> indices{};
    const auto readercount = static_cast<std::size_t>(data.readercounts.back());
    // Each reader on a processor of its own, and this thread on the one left
    // free: left to the scheduler, two readers woken at once can share a
    // processor until it moves one, and the window would measure that.
    const std::vector<int> places = processorsof(cpus);
    callorexit("pthread_setaffinity_np", pinto(pthread_self(), places[0]));
    for (std::size_t i = 0; i < readercount; ++i) {
        indices[i] = i;
        // The readers already started wait for a case that will not come:
        // the process ends at once, before any figure.
        callorexit("pthread_create", pthread_create(&threads[i], nullptr, reader, &indices[i]));
        callorexit("pthread_setaffinity_np", pinto(threads[i], places[(i + 1) % places.size()]));
    }
    const std::array<std::uint64_t, nominalholds.size()> turns = calibrate(settings.windowns);
    runsweep(&data, settings, turns);
    callorexit("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    pool.quit = true;
    callorexit("pthread_cond_broadcast", pthread_cond_broadcast(&pool.next));
    callorexit("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
    for (std::size_t i = 0; i < readercount; ++i) {
        callorexit("pthread_join", pthread_join(threads[i], nullptr));
    }
    made = true;
    eachkind(pairs, [&made]<pairkind Kind>(Kind &pair) { made = made && pair.takedown(); });
    if (!made) {
        return EXIT_FAILURE;
    }

    const analysis result = analyse(data);
    std::array<char, 128> processor{};
    processorname(processor.data(), processor.size());
    std::array<char, 192> machine{};
    static_cast<void>(std::snprintf(machine.data(), machine.size(), "%ld %s%s%s", processors,
                                    processors == 1 ? "processor" : "processors", processor[0] != '\0' ? ", " : "",
                                    processor.data()));
    if (settings.out != nullptr && !writejson(data, result, settings, machine.data())) {
        return EXIT_FAILURE;
    }
    return printtables(data, result, settings, machine.data()) ? EXIT_SUCCESS : EXIT_FAILURE;
}
