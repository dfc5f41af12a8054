// crossover: when a read hold pays off, for every kind of guard in locks/.
// Readers loop on reads of the pair, each read working for a given time
// inside the read side, and the reads that begin inside a window of wall time
// are counted. Each repetition runs every kind at every hold and reader count
// once, kinds side by side and in an order that rotates, on reader threads
// that persist from window to window; one word, which writes nothing shared,
// is the control that tells the lock from the machine. From the sum alone it
// derives the ceiling of a lock that writes a shared word, and checks the
// rule that ceiling gives against the rest of the sweep.

#include "commandline.hpp"
#include "locks.hpp"
#include "report.hpp"
#include "version.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

constexpr std::array<std::int64_t, 5> holds{0, 100, 1'000, 10'000, 100'000}; // work inside each read, ns
constexpr std::array<long, 4> readercounts{1, 2, 4, 8};
constexpr std::size_t maxreaders = 8;
constexpr std::size_t maxcases = maxlockkinds * holds.size() * readercounts.size();
constexpr long maxrepetitions = 50;
constexpr std::int64_t leadns = 2'000'000; // readers woken and reading before a window opens
// A window in which a reader waited for a processor this long, or began late,
// did not have its readers running at once.
constexpr double preemptedshare = 0.05;

// One window's case, as every reader sees it.
struct Case {
    lockedpair *pair = nullptr;
    std::int64_t holdns = 0;
    long readers = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// What one window gave.
struct Window {
    std::array<std::uint64_t, maxreaders> reads{}; // begun inside the window, each reader's own
    bool preempted = false;
};

// The readers' meeting point. The case is handed over under the mutex; the
// counters below it are the readers' replies.
struct Pool {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t next = PTHREAD_COND_INITIALIZER; // a new case, or the end
    pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
    unsigned generation = 0; // guarded by mutex, with current, quit and done
    Case current;
    bool quit = false;
    long done = 0;
    std::atomic<long> passed{0};   // readers past the window's end
    std::atomic<bool> stop{false}; // every reader past it: stop reading
    Window result;                 // each reader writes its own slot before done
};

Pool pool;
std::atomic<int> sink{0};
std::array<lockedpair, maxlockkinds> pairs;
std::array<std::array<Window, maxcases>, maxrepetitions> windows;

// Nanoseconds this thread has waited for a processor while runnable, from
// the scheduler's own count; -1 where the kernel keeps none.
std::int64_t rundelay(int fd)
{
    std::array<char, 96> text{};
    const ssize_t got = fd < 0 ? -1 : pread(fd, text.data(), text.size() - 1, 0);
    if (got <= 0) {
        return -1;
    }
    const char *first = text.data();
    const char *end = first + got;
    const char *space = std::find(first, end, ' ');
    std::int64_t waited = -1;
    if (space == end || std::from_chars(space + 1, end, waited).ec != std::errc{}) {
        return -1;
    }
    return waited;
}

// Reads until the coordinator says stop, counting the batches of reads that
// begin inside the window. The clock is read once a batch, so that it costs
// little beside the shortest holds; every reader goes on reading past the
// window's end until all are past it, so that no reader's count gains from
// the others having stopped.
void readwindow(const Case &work, std::size_t index, int schedfd) // NOLINT(bugprone-easily-swappable-parameters)
{
    const std::uint64_t batch = work.holdns >= 1'000 ? 1 : work.holdns > 0 ? 16 : 256;
    std::uint64_t counted = 0;
    std::uint64_t retries = 0;
    bool inside = false;
    bool late = monotonicns() > work.start;
    std::int64_t delaybefore = 0;
    std::int64_t delayafter = 0;
    int seen = 0;
    for (;;) {
        const std::int64_t now = monotonicns();
        if (!inside && now >= work.start) {
            inside = true;
            delaybefore = rundelay(schedfd);
        }
        if (now >= work.end) {
            delayafter = rundelay(schedfd);
            break;
        }
        for (std::uint64_t i = 0; i < batch; ++i) {
            seen += readpair(work.pair, work.holdns, &retries);
        }
        counted += inside ? batch : 0;
    }
    pool.passed.fetch_add(1);
    while (!pool.stop.load(std::memory_order_relaxed)) {
        for (std::uint64_t i = 0; i < batch; ++i) {
            seen += readpair(work.pair, work.holdns, &retries);
        }
    }
    // The sums go nowhere, but the reads must be made.
    sink.store(seen, std::memory_order_relaxed);
    const auto windowns = static_cast<double>(work.end - work.start);
    const bool waited = delaybefore >= 0 && delayafter >= 0 &&
                        static_cast<double>(delayafter - delaybefore) > preemptedshare * windowns;
    checkcall("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    pool.result.reads[index] = counted;
    pool.result.preempted = pool.result.preempted || late || waited;
    ++pool.done;
    checkcall("pthread_cond_signal", pthread_cond_signal(&pool.finished));
    checkcall("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
}

void *reader(void *arg)
{
    const std::size_t index = *static_cast<const std::size_t *>(arg);
    const int schedfd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    unsigned seen = 0;
    for (;;) {
        checkcall("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
        while (pool.generation == seen && !pool.quit) {
            checkcall("pthread_cond_wait", pthread_cond_wait(&pool.next, &pool.mutex));
        }
        seen = pool.generation;
        const Case work = pool.current;
        const bool quit = pool.quit;
        checkcall("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
        if (quit) {
            break;
        }
        if (static_cast<long>(index) < work.readers) {
            readwindow(work, index, schedfd);
        }
    }
    if (schedfd >= 0) {
        close(schedfd);
    }
    return nullptr;
}

// One window: hands the case to the readers, lets them read through it, and
// waits for their counts.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a case's own three numbers, named at every call
Window runwindow(lockedpair *pair, std::int64_t holdns, long readers, std::int64_t windowns)
{
    checkcall("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    pool.current.pair = pair;
    pool.current.holdns = holdns;
    pool.current.readers = readers;
    pool.current.start = monotonicns() + leadns;
    pool.current.end = pool.current.start + windowns;
    pool.result = Window{};
    pool.done = 0;
    pool.passed.store(0);
    pool.stop.store(false);
    ++pool.generation;
    checkcall("pthread_cond_broadcast", pthread_cond_broadcast(&pool.next));
    const std::int64_t end = pool.current.end;
    checkcall("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));

    sleepuntil(end);
    while (pool.passed.load() < readers) {
        sleepuntil(monotonicns() + 50'000);
    }
    pool.stop.store(true);
    checkcall("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    while (pool.done < readers) {
        checkcall("pthread_cond_wait", pthread_cond_wait(&pool.finished, &pool.mutex));
    }
    const Window result = pool.result;
    checkcall("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
    return result;
}

// The sweep's cases, numbered kind-fastest within a reader count and hold.
struct Sweep {
    std::span<const lockkind> kinds;
    std::size_t counts = 0; // reader counts this machine can run at once
    long repetitions = 10;
    std::int64_t windowns = 20'000'000;
};

std::size_t casecount(const Sweep &sweep)
{
    return sweep.kinds.size() * holds.size() * sweep.counts;
}

std::size_t caseof(const Sweep &sweep, std::size_t kind, std::size_t hold, std::size_t count)
{
    return (hold * sweep.counts + count) * sweep.kinds.size() + kind;
}

// The kind's place in the sweep's list of kinds.
std::size_t kindindex(const Sweep &sweep, lockkind kind)
{
    return static_cast<std::size_t>(std::find(sweep.kinds.begin(), sweep.kinds.end(), kind) - sweep.kinds.begin());
}

void runsweep(const Sweep &sweep)
{
    const std::size_t cases = casecount(sweep);
    for (long rep = 0; rep < sweep.repetitions; ++rep) {
        const auto r = static_cast<std::size_t>(rep);
        // Each repetition starts at another case, and lists the kinds in
        // another order, so that no kind always runs first or after another.
        for (std::size_t step = 0; step < cases; ++step) {
            const std::size_t slot = (step + r * cases / static_cast<std::size_t>(sweep.repetitions)) % cases;
            const std::size_t kind = (slot % sweep.kinds.size() + r) % sweep.kinds.size();
            const std::size_t group = slot / sweep.kinds.size();
            const std::size_t hold = group / sweep.counts;
            const std::size_t count = group % sweep.counts;
            windows[r][caseof(sweep, kind, hold, count)] =
                runwindow(&pairs[kind], holds[hold], readercounts[count], sweep.windowns);
        }
    }
}

// A row of the table: medians over the repetitions' windows.
struct Row {
    double rate = 0;  // reads a second, all readers together
    double least = 0; // of the windows
    double greatest = 0;
    double most = 0;    // one reader's reads a second, the most of the readers
    double fewest = 0;  // and the fewest
    double control = 0; // rate over one word's rate in the same repetition
    long preempted = 0; // windows whose readers did not all run at once
};

Row summarise(const Sweep &sweep, std::size_t kind, std::size_t hold, std::size_t count)
{
    static std::array<double, maxrepetitions> rates;
    static std::array<double, maxrepetitions> most;
    static std::array<double, maxrepetitions> fewest;
    static std::array<double, maxrepetitions> control;
    const auto reps = static_cast<std::size_t>(sweep.repetitions);
    const std::size_t word = kindindex(sweep, lockkind::oneword);
    const double seconds = static_cast<double>(sweep.windowns) / 1e9;
    const auto readers = static_cast<std::size_t>(readercounts[count]);
    Row row;
    for (std::size_t r = 0; r < reps; ++r) {
        const Window &window = windows[r][caseof(sweep, kind, hold, count)];
        const Window &controlwindow = windows[r][caseof(sweep, word, hold, count)];
        const auto *const first = window.reads.begin();
        const auto *const last = first + static_cast<std::ptrdiff_t>(readers);
        const auto *const controlfirst = controlwindow.reads.begin();
        double total = 0;
        double controltotal = 0;
        for (std::size_t i = 0; i < readers; ++i) {
            total += static_cast<double>(first[static_cast<std::ptrdiff_t>(i)]);
            controltotal += static_cast<double>(controlfirst[static_cast<std::ptrdiff_t>(i)]);
        }
        rates[r] = total / seconds;
        most[r] = static_cast<double>(*std::max_element(first, last)) / seconds;
        fewest[r] = static_cast<double>(*std::min_element(first, last)) / seconds;
        control[r] = controltotal > 0 ? total / controltotal : 0;
        row.preempted += window.preempted ? 1 : 0;
    }
    row.least = *std::min_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(reps));
    row.greatest = *std::max_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(reps));
    row.rate = medianof(std::span(rates.data(), reps));
    row.most = medianof(std::span(most.data(), reps));
    row.fewest = medianof(std::span(fewest.data(), reps));
    row.control = medianof(std::span(control.data(), reps));
    return row;
}

std::array<Row, maxcases> rows;

// A row's reads a second over N times the same kind's with one reader: 1 when
// the readers do not slow each other down, 1/N when they take turns.
double efficiency(const Sweep &sweep, std::size_t kind, std::size_t hold, std::size_t count)
{
    return rows[caseof(sweep, kind, hold, count)].rate /
           (static_cast<double>(readercounts[count]) * rows[caseof(sweep, kind, hold, 0)].rate);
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

bool writesshared(lockkind kind)
{
    return kind != lockkind::seqlock && kind != lockkind::oneword;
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

// Every window and every row, as JSON: one window or row to a line.
// The file's loops, one to a level, read best together.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters,readability-function-cognitive-complexity)
bool writejson(const Sweep &sweep, const char *path, const char *machine, double ceiling)
{
    FILE *out = std::fopen(path, "we");
    if (out == nullptr) {
        reporterror(path, errno);
        return false;
    }
    int error = 0;
    notewrite(&error, std::fprintf(out,
                                   "{\"machine\": \"%s\", \"window_ns\": %lld, \"repetitions\": %ld, "
                                   "\"ceiling\": %.6g,\n\"windows\": [\n",
                                   machine, static_cast<long long>(sweep.windowns), sweep.repetitions, ceiling));
    const char *comma = "";
    for (long rep = 0; rep < sweep.repetitions; ++rep) {
        for (std::size_t hold = 0; hold < holds.size(); ++hold) {
            for (std::size_t count = 0; count < sweep.counts; ++count) {
                for (std::size_t kind = 0; kind < sweep.kinds.size(); ++kind) {
                    const Window &window = windows[static_cast<std::size_t>(rep)][caseof(sweep, kind, hold, count)];
                    notewrite(&error,
                              std::fprintf(out,
                                           "%s{\"repetition\": %ld, \"kind\": \"%s\", \"hold_ns\": %lld, "
                                           "\"readers\": %ld, \"preempted\": %s, \"reads\": [",
                                           comma, rep, kindname(sweep.kinds[kind]), static_cast<long long>(holds[hold]),
                                           readercounts[count], window.preempted ? "true" : "false"));
                    for (long i = 0; i < readercounts[count]; ++i) {
                        notewrite(&error, std::fprintf(out, "%s%llu", i == 0 ? "" : ", ",
                                                       static_cast<unsigned long long>(
                                                           window.reads[static_cast<std::size_t>(i)])));
                    }
                    notewrite(&error, std::fprintf(out, "]}"));
                    comma = ",\n";
                }
            }
        }
    }
    notewrite(&error, std::fprintf(out, "\n],\n\"rows\": [\n"));
    comma = "";
    for (std::size_t hold = 0; hold < holds.size(); ++hold) {
        for (std::size_t count = 0; count < sweep.counts; ++count) {
            for (std::size_t kind = 0; kind < sweep.kinds.size(); ++kind) {
                const Row &row = rows[caseof(sweep, kind, hold, count)];
                notewrite(&error,
                          std::fprintf(out,
                                       "%s{\"kind\": \"%s\", \"hold_ns\": %lld, \"readers\": %ld, \"reads_per_s\": "
                                       "%.6g, \"least\": %.6g, \"greatest\": %.6g, \"efficiency\": %.6g, "
                                       "\"vs_one_word\": %.6g, \"most_one_reader\": %.6g, \"fewest_one_reader\": "
                                       "%.6g, \"preempted\": %ld}",
                                       comma, kindname(sweep.kinds[kind]), static_cast<long long>(holds[hold]),
                                       readercounts[count], row.rate, row.least, row.greatest,
                                       efficiency(sweep, kind, hold, count), row.control, row.most, row.fewest,
                                       row.preempted));
                comma = ",\n";
            }
        }
    }
    notewrite(&error, std::fprintf(out, "\n]}\n"));
    if (error == 0 && std::fflush(out) != 0) {
        error = errno;
    }
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        reporterror(path, error);
        return false;
    }
    return true;
}

// The table, then the ceiling and its rule checked against the sweep.
bool printtables(const Sweep &sweep, const char *machine, double ceiling, std::size_t ceilingcount)
{
    int error = 0;
    const long longest = readercounts[sweep.counts - 1];
    notewrite(&error, std::printf("Reads of the pair a second under every kind of guard; %s.\n"
                                  "Each figure is the median of %ld windows of %lld ms, one a repetition; every\n"
                                  "repetition ran each case once, the kinds side by side, in an order that rotates.\n",
                                  machine, sweep.repetitions, static_cast<long long>(sweep.windowns / 1'000'000)));
    notewrite(&error, std::printf("efficiency: reads/s over N x the same kind's with one reader, 1 when the readers\n"
                                  "do not slow each other, 1/N when they take turns. vs one word: over one word's\n"
                                  "reads/s in the same repetition, the control. one reader: the most and the\n"
                                  "fewest reads/s of one of the N. preempted: windows in which a reader began\n"
                                  "late or waited for a processor more than 5 %% of the window.\n"));
    for (std::size_t hold = 0; hold < holds.size(); ++hold) {
        notewrite(&error, std::printf("\n%s inside each read\n%-18s %2s %9s %9s %9s %6s %8s %9s %9s %9s\n",
                                      holdname(holds[hold]), "lock", "N", "reads/s", "least", "greatest", "effic",
                                      "vs word", "most", "fewest", "preempted"));
        for (std::size_t count = 0; count < sweep.counts; ++count) {
            for (std::size_t kind = 0; kind < sweep.kinds.size(); ++kind) {
                const Row &row = rows[caseof(sweep, kind, hold, count)];
                notewrite(&error, std::printf("%-18s %2ld %9.3g %9.3g %9.3g %6.2f %8.3f %9.3g %9.3g %6ld/%-2ld\n",
                                              kindname(sweep.kinds[kind]), readercounts[count], row.rate, row.least,
                                              row.greatest, efficiency(sweep, kind, hold, count), row.control, row.most,
                                              row.fewest, row.preempted, sweep.repetitions));
            }
        }
    }

    notewrite(&error,
              std::printf("\nThe ceiling: with the sum alone, the kinds that write a shared word on every read\n"
                          "reached at most %.3g reads/s in all (%ld readers), one every %.0f ns, however\n"
                          "many readers there were. So N readers whose reads each take 1/r alone reach\n"
                          "about min(N x r, %.3g) a second under the read side: it pays off over the\n"
                          "mutex once a read takes longer than %.0f ns, and lets all N readers run at full\n"
                          "speed once a read takes N x %.0f ns.\n",
                          ceiling, readercounts[ceilingcount], 1e9 / ceiling, ceiling, 1e9 / ceiling, 1e9 / ceiling));
    const std::size_t readerfirst = kindindex(sweep, lockkind::readerfirst);
    const std::size_t mutex = kindindex(sweep, lockkind::mutex);
    const double transferns = 1e9 / ceiling;
    notewrite(&error, std::printf("\nThe rule against the sweep, reader-first with %ld readers: it pays off when it\n"
                                  "reads at least 1.5 times as fast as the mutex; full speed is an efficiency of\n"
                                  "0.8 or more.\n%-10s %-17s %-17s %s\n",
                                  longest, "hold", "rule: pays, full", "sweep: pays, full", "verdict"));
    long agreed = 0;
    for (std::size_t hold = 0; hold < holds.size(); ++hold) {
        const auto holdns = static_cast<double>(holds[hold]);
        const Row &row = rows[caseof(sweep, readerfirst, hold, sweep.counts - 1)];
        const bool rulepays = holdns > transferns;
        const bool rulefull = holdns >= static_cast<double>(longest) * transferns;
        const bool pays = row.rate >= 1.5 * rows[caseof(sweep, mutex, hold, sweep.counts - 1)].rate;
        const bool full = efficiency(sweep, readerfirst, hold, sweep.counts - 1) >= 0.8;
        const bool agrees = rulepays == pays && rulefull == full;
        agreed += agrees ? 1 : 0;
        notewrite(&error,
                  std::printf("%-10s %-4s %-12s %-4s %-12s %s\n", holdname(holds[hold]), rulepays ? "yes" : "no",
                              rulefull ? "yes" : "no", pays ? "yes" : "no", full ? "yes" : "no",
                              agrees              ? "agrees"
                              : row.preempted > 0 ? "differs (preempted)"
                                                  : "differs"));
    }
    notewrite(&error, std::printf("The rule agrees with the sweep at %ld of %zu holds.\n", agreed, holds.size()));
    return finishoutput(error);
}

constexpr const char *help = "Usage: crossover [OPTION]...\n"
                             "Measure reads of a pair of integers a second under every kind of guard that\n"
                             "writerwait knows, for 1, 2, 4 and 8 readers (as many as there are processors)\n"
                             "and with 0, 100 ns, 1 us, 10 us and 100 us of work inside each read, side by\n"
                             "side in time; then derive the ceiling of a lock that writes a shared word, and\n"
                             "check the rule it gives against the sweep.\n"
                             "\n"
                             "  --repetitions=N  windows of each case, 1 to 50 (default 10)\n"
                             "  --window=MS      each window's length in milliseconds, 1 to 1000 (default 20)\n"
                             "  --out=FILE       also write every window and every row to FILE, as JSON\n"
                             "  --help           display this help and exit\n"
                             "  --version        output version information and exit\n"
                             "\n"
                             "The defaults take under a minute.\n"
                             "\n"
                             "Exit status:\n"
                             "  0  the tables were printed\n"
                             "  1  a thread call or the output failed\n"
                             "  2  a bad argument\n";

} // namespace

int main(int argc, char **argv) // NOLINT(readability-function-cognitive-complexity): the options, then the run
{
    setreporting("crossover", nullptr);
    Sweep sweep;
    sweep.kinds = lockkinds();
    const char *out = nullptr;
    const std::array<option, 6> options{{{"repetitions", required_argument, nullptr, 'r'},
                                         {"window", required_argument, nullptr, 'w'},
                                         {"out", required_argument, nullptr, 'o'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {"version", no_argument, nullptr, 'v'},
                                         {nullptr, 0, nullptr, 0}}};
    opterr = 0;
    for (;;) {
        int index = 0;
        const int option =
            getopt_long(argc, argv, "", options.data(), &index); // NOLINT(concurrency-mt-unsafe): before any thread
        if (option == -1) {
            break;
        }
        switch (option) {
        case 'r':
            sweep.repetitions = wholenumber(optarg, 1, maxrepetitions);
            if (sweep.repetitions < 0) {
                return refuse("invalid number of repetitions:", optarg);
            }
            break;
        case 'w': {
            const long ms = wholenumber(optarg, 1, 1000);
            if (ms < 0) {
                return refuse("invalid window:", optarg);
            }
            sweep.windowns = ms * 1'000'000;
            break;
        }
        case 'o':
            out = optarg;
            break;
        case 'h':
            return finishoutput(writeerror(std::printf("%s", help))) ? EXIT_SUCCESS : EXIT_FAILURE;
        case 'v':
            return finishoutput(writeerror(std::printf("crossover %s\n", version))) ? EXIT_SUCCESS : EXIT_FAILURE;
        default:
            return refuse("unrecognized option", argv[optind - 1]);
        }
    }
    if (optind < argc) {
        return refuse("extra operand", argv[optind]);
    }

    // As many readers as can run at once here, and never more than that: the
    // sweep measures locks, not the scheduler.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const long processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    while (sweep.counts < readercounts.size() && readercounts[sweep.counts] <= processors) {
        ++sweep.counts;
    }

    for (std::size_t kind = 0; kind < sweep.kinds.size(); ++kind) {
        if (!initpair(&pairs[kind], sweep.kinds[kind])) {
            return EXIT_FAILURE;
        }
    }
    static std::array<pthread_t, maxreaders> threads{};
    static std::array<std::size_t, maxreaders> indices{};
    const auto readers = static_cast<std::size_t>(readercounts[sweep.counts - 1]);
    for (std::size_t i = 0; i < readers; ++i) {
        indices[i] = i;
        if (!checkcall("pthread_create", pthread_create(&threads[i], nullptr, reader, &indices[i]))) {
            return EXIT_FAILURE;
        }
    }
    runsweep(sweep);
    checkcall("pthread_mutex_lock", pthread_mutex_lock(&pool.mutex));
    pool.quit = true;
    checkcall("pthread_cond_broadcast", pthread_cond_broadcast(&pool.next));
    checkcall("pthread_mutex_unlock", pthread_mutex_unlock(&pool.mutex));
    for (std::size_t i = 0; i < readers; ++i) {
        if (!checkcall("pthread_join", pthread_join(threads[i], nullptr))) {
            return EXIT_FAILURE;
        }
    }

    for (std::size_t hold = 0; hold < holds.size(); ++hold) {
        for (std::size_t count = 0; count < sweep.counts; ++count) {
            for (std::size_t kind = 0; kind < sweep.kinds.size(); ++kind) {
                rows[caseof(sweep, kind, hold, count)] = summarise(sweep, kind, hold, count);
            }
        }
    }
    // The ceiling: the most reads a second that a shared-word kind reached
    // with the sum alone, at any reader count but one.
    double ceiling = 0;
    std::size_t ceilingcount = 0;
    for (std::size_t count = sweep.counts > 1 ? 1 : 0; count < sweep.counts; ++count) {
        for (std::size_t kind = 0; kind < sweep.kinds.size(); ++kind) {
            const double rate = rows[caseof(sweep, kind, 0, count)].rate;
            if (writesshared(sweep.kinds[kind]) && rate > ceiling) {
                ceiling = rate;
                ceilingcount = count;
            }
        }
    }
    std::array<char, 128> processor{};
    processorname(processor.data(), processor.size());
    std::array<char, 192> machine{};
    static_cast<void>(std::snprintf(machine.data(), machine.size(), "%ld processors%s%s", processors,
                                    processor[0] != '\0' ? ", " : "", processor.data()));
    if (out != nullptr && !writejson(sweep, out, machine.data(), ceiling)) {
        return EXIT_FAILURE;
    }
    return printtables(sweep, machine.data(), ceiling, ceilingcount) ? EXIT_SUCCESS : EXIT_FAILURE;
}
