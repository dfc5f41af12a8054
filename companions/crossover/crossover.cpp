// crossover: when a read hold pays off, for every kind of guard in locks/.
// Readers loop on reads of the pair, each read working for a calibrated time
// inside the read side, and the reads that begin inside a window of wall
// time are counted. Each repetition runs every case (kind, hold, reader
// count) once, in an order shuffled afresh, on reader threads that persist
// from window to window. Each reader's wait to run, and the machine's steal
// time, mark the windows in which the readers did not all run, and a marked
// window is measured again; the analysis (analysis.hpp) takes its medians
// from the unmarked, and no guard at all is the control for every row.
//
// This file reads the command line and drives the run; the sweep
// (sweep.hpp), the readers (readers.hpp, readerpool.hpp), the machine
// (machine.hpp), the tables (tables.hpp) and the JSON (json.hpp) are each in
// a file of their own.

#include "companions/commandline.hpp"
#include "companions/crossover/judge/analysis.hpp"
#include "companions/crossover/judge/answer.hpp"
#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/measure/decisions.hpp"
#include "companions/crossover/measure/machine.hpp"
#include "companions/crossover/measure/machinecosts.hpp"
#include "companions/crossover/measure/readerpool.hpp"
#include "companions/crossover/show/json.hpp"
#include "companions/crossover/show/tables.hpp"
#include "companions/crossover/sweep.hpp"
#include "companions/crossover/workloadrun.hpp"
#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr long maxwindowms = 1000;

// The help names the holds as the sweep's table has them.
static_assert(nominalholds.size() == 5 && nominalholds[0].ns == 0 && nominalholds[1].ns == 100 &&
              nominalholds[2].ns == 1'000 && nominalholds[3].ns == 10'000 && nominalholds[4].ns == 100'000);

// The most rates --writes takes, and sizes --bytes: each is a case for
// every kind.
constexpr std::size_t mostrates = 16;
constexpr std::size_t mostsizes = 16;

// A list as the help gives it, "0,1000,100000".
struct Listtext {
    std::array<char, 128> text{};
};

Listtext listtext(std::span<const long> values)
{
    Listtext list;
    std::size_t used = 0;
    for (const long value : values) {
        const int wrote =
            std::snprintf(list.text.data() + used, list.text.size() - used, used == 0 ? "%ld" : ",%ld", value);
        if (wrote < 0 || static_cast<std::size_t>(wrote) >= list.text.size() - used) {
            break;
        }
        used += static_cast<std::size_t>(wrote);
    }
    return list;
}

// The help, with the limits and defaults it names from the constants that
// are them.
const char *help()
{
    static std::array<char, 6144> text{};
    const Settings defaults;
    const Listtext writes = listtext(defaults.writes);
    const Listtext bytes = listtext(defaults.bytes);
    static_cast<void>(std::snprintf(text.data(), text.size(),
                                    "Measure reads of a pair of integers a second under every kind of guard that\n"
                                    "writerwait knows, and under none, for 1, 2, 4, ... readers and one fewer than\n"
                                    "the processors, with 0, 100 ns, 1 us, 10 us and 100 us of work inside each\n"
                                    "read, every case side by side in time in an order shuffled afresh each\n"
                                    "repetition; then derive the ceiling of a lock that writes a shared word, and\n"
                                    "check a model of the machine, measured first, against every row. Or, with\n"
                                    "--workload, measure one workload and answer which guard to use for it, why,\n"
                                    "and at what price.\n"
                                    "\n"
                                    "  --repetitions=N  windows of each case, 1 to %ld (default %ld)\n"
                                    "  --window=MS      each window's length in milliseconds, 1 to %ld, or a TIME\n"
                                    "                   (default %lld)\n"
                                    "  --retries=N      measure a marked window again, up to N times a repetition,\n"
                                    "                   0 to %ld (default %ld)\n"
                                    "  --writes=LIST    writes a second beside the readers, up to %zu rates, each 0\n"
                                    "                   to %ld (default %s), shared among the writers\n"
                                    "  --writers=N      writer threads, each on a processor of its own and on its\n"
                                    "                   own planned times, 1 to %zu (default %ld)\n"
                                    "  --bytes=LIST     record sizes in bytes, up to %zu, each 1 to %ld, or with k\n"
                                    "                   or KiB (1024), M or MiB (1048576): 4k (default %s)\n"
                                    "  --workload       measure the one workload that the options below give\n"
                                    "  --hold=TIME      with --workload: the work inside each read, 0 to %lldms\n"
                                    "                   (default 0, the sum alone)\n"
                                    "  --readers=N      with --workload: the readers, from 1 to one fewer than the\n"
                                    "                   processors, less one more for a writer (default: two\n"
                                    "                   fewer than the processors)\n"
                                    "  --max-wait=TIME  with --workload: leave out a kind whose writer waits\n"
                                    "                   longer at the 99th percentile, 1ns to %lldms\n"
                                    "  --no-retry       with --workload: leave out a kind whose readers make a read\n"
                                    "                   again (the seqlock)\n"
                                    "  --no-copy        with --workload: leave out a kind whose writer publishes a\n"
                                    "                   new copy (rcu, atomic shared_ptr)\n"
                                    "  --starving-ok    let a kind that starves the writer be the answer, or a\n"
                                    "                   point's in the sweep (it made more than 1 %% fewer\n"
                                    "                   writes than planned, or a write waited a whole window)\n"
                                    "  --seed=N         the shuffle's seed, to repeat a run (default: from the clock)\n"
                                    "  --out=FILE       also write every window and every row to FILE, as JSON,\n"
                                    "                   once the text is printed; FILE is tried before the run\n"
                                    "  --help           display this help and exit\n"
                                    "  --version        output version information and exit\n"
                                    "\n"
                                    "A LIST is numbers separated by commas, none given twice; a TIME is a\n"
                                    "number, decimals allowed, then ns, us or ms (1.5us), a whole number of ns.\n"
                                    "A record of 8 bytes or fewer is read as the pair's 8; a larger one at its\n"
                                    "own size, word by word, and a tail past its last whole int. The holds are\n"
                                    "measured with no writer on the 8-byte pair; --writes and --bytes add cases\n"
                                    "with the sum alone inside each read: at 8 bytes each rate but 0, with one\n"
                                    "reader and with the most; past 8 bytes each size at each rate, with the most\n"
                                    "readers. A case with writes leaves one processor to each writer, so below\n"
                                    "three processors its rows say \"no processor for the writer\", and below\n"
                                    "two more than the writers \"no processor for each writer\"; past 8 bytes,\n"
                                    "one word's rows say \"does not fit\".\n"
                                    "\n"
                                    "With --workload, --writes and --bytes each take one value (default %ld\n"
                                    "and %ld). Each kind that\n"
                                    "fits the record, and the control, is measured --repetitions times side\n"
                                    "by side, after the machine's costs that a model of each kind's reads is\n"
                                    "built from; the kinds are ranked by their reads a second, the model's\n"
                                    "prediction beside each, and the fastest that the constraints leave in is\n"
                                    "the answer, or a tie of every kind whose range overlaps the fastest's, the\n"
                                    "one whose writer waits least first. A kind that starves the writer is\n"
                                    "left out unless --starving-ok lets it in.\n"
                                    "\n"
                                    "The defaults take about two minutes on 15 processors; a workload, some\n"
                                    "seconds.\n"
                                    "\n"
                                    "Exit status:\n"
                                    "  0  the tables were printed, or the answer: one reader on two\n"
                                    "     processors or fewer has nothing to judge, and says so\n"
                                    "  1  a thread call failed, or the output could not be written\n"
                                    "  2  a bad argument, or a FILE that cannot be opened for writing\n"
                                    "  3  too busy to answer: a kind left in kept no unmarked window, and\n"
                                    "     the model cannot say that it read slower than the fastest measured\n"
                                    "  4  the constraints leave no kind in\n"
                                    "  5  a kind that keeps reads whole let one see parts of two writes, or\n"
                                    "     a copy-on-write kind did not free every copy it replaced\n"
                                    "  134  a lock call failed, or a release left its hold taken: the process\n"
                                    "       aborts rather than go on unguarded\n"
                                    "  141  standard output is a pipe whose reader has left (SIGPIPE)\n",
                                    maxrepetitions, defaults.repetitions, maxwindowms,
                                    static_cast<long long>(defaults.windowns / nsperms), max_retries, defaults.retries,
                                    mostrates, mostwrites, writes.text.data(), maxwriters, defaults.writers, mostsizes,
                                    most_record_bytes, bytes.text.data(), static_cast<long long>(mostholdns / nsperms),
                                    static_cast<long long>(mostwaitns / nsperms), workloadwrites, workloadbytes));
    return text.data();
}

enum optionkey {
    repetitionskey = 'r',
    windowkey = 'w',
    retries_key = 't',
    seedkey = 's',
    outkey = 'o',
    writeskey = 'W',
    writerskey = 'N',
    byteskey = 'b',
    workloadkey = 'L',
    holdkey = 'h',
    readerskey = 'n',
    maxwaitkey = 'm',
    noretrykey = 'R',
    nocopykey = 'C',
    starving_ok_key = 'S',
};

// What the command line gave, besides the settings: what a workload's
// options are checked against once the options are all read.
struct Given {
    bool writes = false;
    bool bytes = false;
    const char *readers = nullptr;      // as given, to refuse once the processors are known
    const char *workloadonly = nullptr; // the first option of a workload's own, by name
};

// A list of numbers in range into *list; false where refused. Parsed into
// a fixed array first, so that a refusal touches neither the heap nor *list.
template <std::size_t most> bool readlist(const char *text, const wholerange &range, std::vector<long> *list)
{
    std::array<long, most> values{};
    const std::span<const long> given = std::span(values).first(wholenumbers(text, range, values));
    if (given.empty()) {
        return false;
    }
    list->assign(given.begin(), given.end());
    return true;
}

// The first of a workload's own options given, to name if --workload is not.
void notefirst(Given *given, const char *name)
{
    if (given->workloadonly == nullptr) {
        given->workloadonly = name;
    }
}

// A workload's hold: a length of time, or 0 alone, the sum alone.
std::int64_t holdof(const char *text)
{
    return std::strcmp(text, "0") == 0 ? 0 : duration_ns(text, {.lowns = 0, .highns = mostholdns});
}

// What a refusal says is valid.
struct valid_text {
    std::array<char, 160> text{};
};

// "a whole number 1 to 50"
valid_text whole_valid(long low, long high)
{
    valid_text valid;
    static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(), "a whole number %ld to %ld", low, high));
    return valid;
}

// "a TIME 1ns to 1000ms, as 1.5us: a number, then ns, us or ms"
valid_text time_valid(const char *lead, std::int64_t lowns, std::int64_t highns)
{
    valid_text valid;
    static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                    "%sa TIME %lldns to %lldms, as 1.5us: a number, then ns, us or ms, in whole ns",
                                    lead, static_cast<long long>(lowns), static_cast<long long>(highns / nsperms)));
    return valid;
}

// A workload's own option's value into settings; false, with the status
// to exit with, where it is refused.
bool readworkloadoption(int key, const char *value, Settings *settings, Given *given, int *status)
{
    if (key == workloadkey) {
        settings->workload = true;
        return true;
    }
    if (key == holdkey) {
        notefirst(given, "--hold");
        settings->holdns = holdof(value);
        if (settings->holdns < 0) {
            *status = refuse("invalid hold:", value, time_valid("0, or ", 1, mostholdns).text.data());
            return false;
        }
    } else if (key == readerskey) {
        notefirst(given, "--readers");
        settings->readers = wholenumber(value, 1, static_cast<long>(maxreaders));
        given->readers = value;
        if (settings->readers < 0) {
            *status =
                refuse("invalid number of readers:", value, whole_valid(1, static_cast<long>(maxreaders)).text.data());
            return false;
        }
    } else if (key == maxwaitkey) {
        notefirst(given, "--max-wait");
        const std::int64_t ns = duration_ns(value, {.lowns = 1, .highns = mostwaitns});
        if (ns < 0) {
            *status = refuse("invalid maximum wait:", value, time_valid("", 1, mostwaitns).text.data());
            return false;
        }
        settings->maxwaitns = ns;
    } else if (key == noretrykey) {
        notefirst(given, "--no-retry");
        settings->noretry = true;
    } else if (key == starving_ok_key) {
        settings->starving_ok = true;
    } else {
        notefirst(given, "--no-copy");
        settings->nocopy = true;
    }
    return true;
}

// One option's value into settings; false, with the status to exit with,
// where it is refused.
bool readoption(int key, const char *value, Settings *settings, Given *given, int *status)
{
    if (key == workloadkey || key == holdkey || key == readerskey || key == maxwaitkey || key == noretrykey ||
        key == nocopykey || key == starving_ok_key) {
        return readworkloadoption(key, value, settings, given, status);
    }
    if (key == repetitionskey) {
        settings->repetitions = wholenumber(value, 1, maxrepetitions);
        if (settings->repetitions < 0) {
            *status = refuse("invalid number of repetitions:", value, whole_valid(1, maxrepetitions).text.data());
            return false;
        }
    } else if (key == retries_key) {
        settings->retries = wholenumber(value, 0, max_retries);
        if (settings->retries < 0) {
            *status = refuse("invalid number of retries:", value, whole_valid(0, max_retries).text.data());
            return false;
        }
    } else if (key == windowkey) {
        // A bare number is in ms, as the option always took it.
        const std::int64_t ns =
            duration_ns(value, {.lowns = nsperms, .highns = maxwindowms * nsperms, .bare_unit_ns = nsperms});
        if (ns < 0) {
            valid_text valid;
            static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                            "a number of ms 1 to %ld, as 2.5, or a TIME 1ms to %ldms, as 2500us",
                                            maxwindowms, maxwindowms));
            *status = refuse("invalid window:", value, valid.text.data());
            return false;
        }
        settings->windowns = ns;
    } else if (key == seedkey) {
        const long seed = wholenumber(value, 0, LONG_MAX);
        if (seed < 0) {
            *status = refuse("invalid seed:", value, whole_valid(0, LONG_MAX).text.data());
            return false;
        }
        settings->seed = static_cast<std::uint64_t>(seed);
    } else if (key == writeskey) {
        given->writes = true;
        if (!readlist<mostrates>(value, {.low = 0, .high = mostwrites}, &settings->writes)) {
            valid_text valid;
            static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                            "whole numbers 0 to %ld, up to %zu, none twice", mostwrites, mostrates));
            *status = refuse("invalid writes:", value, valid.text.data());
            return false;
        }
    } else if (key == writerskey) {
        settings->writers = wholenumber(value, 1, static_cast<long>(maxwriters));
        if (settings->writers < 0) {
            *status =
                refuse("invalid number of writers:", value, whole_valid(1, static_cast<long>(maxwriters)).text.data());
            return false;
        }
    } else if (key == byteskey) {
        given->bytes = true;
        if (!readlist<mostsizes>(value, {.low = 1, .high = most_record_bytes, .byte_suffixes = true},
                                 &settings->bytes)) {
            valid_text valid;
            static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                            "a whole number 1 to %ld, or with k or M; up to %zu, none twice",
                                            most_record_bytes, mostsizes));
            *status = refuse("invalid bytes:", value, valid.text.data());
            return false;
        }
    } else {
        settings->out = value;
    }
    return true;
}

// A workload's settings once every option is read: its options need
// --workload, and its rate and size are one value each.
bool readworkload(Settings *settings, const Given &given, int *status)
{
    if (!settings->workload) {
        if (given.workloadonly != nullptr) {
            *status = refuse("an option of a workload's, without --workload:", given.workloadonly);
            return false;
        }
        return true;
    }
    const bool rates = given.writes && settings->writes.size() > 1;
    if (rates || (given.bytes && settings->bytes.size() > 1)) {
        *status = refuse(rates ? "one rate for a workload, not a list:" : "one size for a workload, not a list:",
                         rates ? "--writes" : "--bytes");
        return false;
    }
    if (!given.writes) {
        settings->writes = {workloadwrites};
    }
    if (!given.bytes) {
        settings->bytes = {workloadbytes};
    }
    return true;
}

// Reads the options into settings; false, with the status to exit with,
// where the run must not go on.
bool readsettings(const Command &command, int argc, char **argv, Settings *settings, Given *given, int *status)
{
    const std::array<Option, 15> options{{{"repetitions", repetitionskey},
                                          {"window", windowkey},
                                          {"retries", retries_key},
                                          {"writes", writeskey},
                                          {"writers", writerskey},
                                          {"bytes", byteskey},
                                          {"seed", seedkey},
                                          {"out", outkey},
                                          {"workload", workloadkey, false},
                                          {"hold", holdkey},
                                          {"readers", readerskey},
                                          {"max-wait", maxwaitkey},
                                          {"no-retry", noretrykey, false},
                                          {"no-copy", nocopykey, false},
                                          {"starving-ok", starving_ok_key, false}}};
    for (;;) {
        const int key = nextoption(command, argc, argv, options.data(), static_cast<int>(options.size()), status);
        if (key == 0) {
            break;
        }
        if (key < 0 || !readoption(key, optarg, settings, given, status)) {
            return false;
        }
    }
    if (optind < argc) {
        *status = refuse("extra operand", argv[optind]);
        return false;
    }
    return readworkload(settings, *given, status);
}

// The machine as the tables and the JSON name it: "15 processors, <name>".
struct Machineline {
    std::array<char, 192> text{};
};

Machineline machineline(long processors)
{
    std::array<char, 128> processor{};
    processorname(processor.data(), processor.size());
    Machineline line;
    static_cast<void>(std::snprintf(line.text.data(), line.text.size(), "%ld %s%s%s", processors,
                                    processors == 1 ? "processor" : "processors", processor[0] != '\0' ? ", " : "",
                                    processor.data()));
    return line;
}

// Whether path can be opened for writing, tried before anything is
// measured, so that a run's output is not lost at its end; refused, with
// the reason, where it cannot. A file there is opened without truncating
// it; one made to try is removed, so that a refusal leaves nothing behind.
bool canwrite(const char *path)
{
    const int existing = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (existing >= 0) {
        close(existing);
        return true;
    }
    if (errno == ENOENT) {
        const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            close(made);
            static_cast<void>(unlink(path));
            return true;
        }
    }
    const int error = errno;
    std::array<char, 128> reason{};
    std::array<char, 192> what{};
    static_cast<void>(std::snprintf(what.data(), what.size(),
                                    "cannot write --out (%s):", strerror_r(error, reason.data(), reason.size())));
    static_cast<void>(refuse(what.data(), path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const Command command{.name = "crossover",
                          .invalid = "",
                          .low = 0,
                          .high = 0,
                          .fallback = 0,
                          .help = help(),
                          .synopsis = "[OPTION]..."};
    setreporting(command.name, nullptr);
    Settings settings;
    // A seed that --seed takes back on every build, 32-bit included.
    settings.seed = (static_cast<std::uint64_t>(monotonicns()) ^ static_cast<std::uint64_t>(getpid())) & 0x7fffffffU;
    int status = 0;
    Given given;
    if (!readsettings(command, argc, argv, &settings, &given, &status)) {
        return status;
    }
    if (settings.out != nullptr && !canwrite(settings.out)) {
        return exit_status(ending::bad_argument);
    }

    // As many readers as can run at once here with one processor to spare:
    // the sweep measures locks, not the scheduler.
    const std::vector<int> places = allowedprocessors();
    settings.processors = static_cast<long>(places.size());
    const Machineline machine = machineline(settings.processors);
    if (settings.workload) {
        const long most = workloadmostreaders(settings.processors, settings.writes.front(), settings.writers);
        if (settings.readers > most) {
            return refuse("more readers than the processors leave room for:", given.readers,
                          whole_valid(1, most).text.data());
        }
        if (settings.readers == 0) {
            settings.readers = workloadreaders(settings.processors, most);
        }
        return runworkload(settings, places, machine.text.data());
    }
    modelmachine costs = modelmachineof(measurecosts(places, costboundns, settings.bytes));
    sweepdata data = newsweep(settings);
    if (!runsweep(&data, settings, places, &costs)) {
        return exit_status(ending::failed);
    }

    const analysis result = analyse(data, predicted_rates(predict_rows(data, costs)));
    const sweepmodel model = modelsweep(data, result, costs, settings.starving_ok);
    // The tables first, then the file: a file that cannot be written loses
    // nothing that was printed.
    const bool printed = printtables(data, result, model, costs, settings, machine.text.data());
    const bool written =
        settings.out == nullptr || writejson(data, result, model, costs, settings, machine.text.data());
    return exit_status(printed && written ? ending::done : ending::failed);
}
