#pragma once

// What crossover concludes from its windows, apart from how it measured them
// and how it prints them, so that every figure and conclusion it gives is
// computed here and tested on windows made up by hand.

#include "locks/readsteps.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What the analysis must know of a kind.
struct kindinfo {
    const char *name = "";
    bool readwritesshared = false;   // a read writes memory that other readers read
    bool readerssleep = false;       // a reader may sleep waiting for another
    bool sleepsbesidewriter = false; // and beside a writer, waiting for it
    bool control = false;            // no guard: the loads alone, the rows' control
    bool mutex = false;              // the mutex, that reader-first is weighed against
    bool readerfirst = false;        // reader-first, the read side weighed
    long mostbytes = 0;              // the largest record it can guard; 0 for any
    bool retries = false;            // a read that overlapped a write is made again
    bool copies = false;             // a write publishes a new copy; old ones wait to be freed
    readsteps steps{};               // what a read costs, for the model
};

// One reader's share of a window.
struct readerwindow {
    std::uint64_t reads = 0;      // reads begun inside the window
    std::int64_t cpuns = 0;       // its processor time over the window
    std::int64_t involuntary = 0; // times it was switched out against its will
    std::uint64_t retries = 0;    // reads made again, having overlapped a write
    std::uint64_t torn = 0;       // reads that saw parts of two writes
    std::int64_t wait_ns = 0;     // its time runnable but waiting for a processor; unknown_wait where unknown
};

// A reader's wait to run where the kernel gives none.
constexpr std::int64_t unknown_wait = -1;

// The writers' share of a window with writes, all of them together. Each
// wait runs from the time the write was due to its end, and a write the
// window's end found not yet made waited until then.
struct writerwindow {
    std::uint64_t planned = 0;
    std::uint64_t done = 0;
    std::int64_t medianns = 0;
    std::int64_t p99ns = 0;
    std::int64_t longestns = 0;
    std::uint64_t peakwaiting = 0; // old copies not yet freed, at most, for a kind that copies
    std::int64_t cpuns = 0;        // the writers' processor time inside their asks and writes
    std::int64_t wait_ns = 0;      // their time runnable but waiting for a processor; unknown_wait where unknown
    // Each planned write's wait, ns, made or not, every writer's, in any order.
    std::vector<std::int64_t> waits;
};

// One window: a case (kind, hold, reader count) run once in a repetition.
struct window {
    long repetition = 0;
    long attempt = 0;         // 0 for the first, then each retry of a marked one
    std::size_t kind = 0;     // into sweepdata's kinds
    std::size_t hold = 0;     // into holds
    std::size_t count = 0;    // into readercounts
    std::size_t point = 0;    // into points, for a window of mixed
    std::int64_t stealns = 0; // steal time over the window, all processors; unknownsteal where unknown
    std::vector<readerwindow> readers;
    writerwindow writer; // for a window with writes
};

// A case past the grid of holds: a writer at a rate, or a record past the
// pair's 8 bytes, with the sum alone inside each read; or the one workload
// that the user gave.
struct mixpoint {
    long writespersecond = 0;
    long bytes = 8;
    long readers = 1;
    std::int64_t holdns = 0; // nominal work inside each read; the sum alone but for a workload's
    // The hold as calibrated: what its ticks added to a read under no guard,
    // with one reader; none for the sum alone, or before the calibration.
    std::optional<double> calibratedholdns{};
};

// The steal time of a window where the kernel gives none.
constexpr std::int64_t unknownsteal = -1;

// Everything a sweep measured.
struct sweepdata {
    std::vector<kindinfo> kinds;
    std::vector<std::int64_t> holds; // nominal work inside each read, ns; the first is 0, the sum alone
    std::vector<long> readercounts;  // ascending; the first is 1
    long repetitions = 0;
    std::int64_t windowns = 0;
    std::vector<window> windows;  // in the order they ran
    std::vector<double> bare;     // reads a second of a bare loop of the loads, one for each repetition
    std::vector<mixpoint> points; // the cases with writes or past the pair, each run for every kind
    std::vector<window> mixed;    // their windows, in the order they ran
    long processors = 0;          // that the sweep ran on: a writer needs one of its own
    long writers = 1;             // the writer threads that share each point's writes
};

// A figure that a run may not support: printed "-" when unknown.
struct figure {
    double value = 0;
    bool known = false;
};

// A figure over the repetitions: its least and greatest, from how many.
struct range {
    figure least;
    figure greatest;
    long from = 0;
};

// Why a window is marked: its readers did not all run as the lock let them.
// A reader's wait to run counts alike whether it spins or sleeps: a spinner
// switched out waits on the runqueue, and so does a sleeper woken to a
// processor that another thread holds, while a sleep for the lock is no
// wait. An involuntary switch is no mark: beside busy loops a sleeper's
// reader waited half the window with none, and on an idle machine a
// switch to a kernel thread for some microseconds made one.
enum markbits : unsigned {
    stolen = 2U,   // the hypervisor took time from the processors
    ranshort = 4U, // where the wait is unknown: a reader ran for less than fullrun of it
    waited = 8U,   // a reader waited to run for more than most_wait of it
};

// The share of a window that a reader may wait to run. On an idle machine
// a reader's waits were under 0.2 % of a 20 ms window but for a few near
// 2 %; beside a busy loop on its processor, 10 % and more.
constexpr double most_wait = 0.01;

// Where the wait is unknown, the share of a window that every reader must
// run for, whatever its kind: a sleep for the lock cannot then be told from
// a wait to run, and a kind is rather left unmeasured than favoured.
constexpr double fullrun = 0.9;

// More than this share of the windows marked, and the machine was too busy
// to measure: the run says so.
constexpr double busyshare = 0.25;

// The first kind whose flag is set, as an index into data's kinds; their
// count where none is.
std::size_t findkind(const sweepdata &data, bool kindinfo::*flag);

// The marks of one window, as markbits.
unsigned marksof(const sweepdata &data, const window &win);

// One row of the table: a kind at a hold and reader count, its medians over
// the repetitions' unmarked windows.
struct row {
    std::size_t kind = 0;
    std::size_t hold = 0;
    std::size_t count = 0;
    figure rate;  // reads a second, all readers together
    figure least; // of the unmarked windows
    figure greatest;
    figure efficiency; // rate over N times the same kind's with one reader
    figure vsnone;     // rate over no guard's at the same hold and reader count
    figure most;       // one reader's reads a second, the most of the readers
    figure fewest;     // and the fewest
    long marked = 0;   // windows left out, of repetitions
};

// A hold as the sweep measured it: the time a read took under no guard at
// that hold less its time with the sum alone, with one reader and with the most.
struct holdlength {
    std::int64_t nominalns = 0;
    figure onereader;
    figure mostreaders;
    std::optional<bool> within; // both within holdtolerance of nominal; none when either is unknown
};

// How far a measured hold may be from its nominal length.
constexpr double holdtolerance = 0.15;

// Why a kind has no figures at a point.
enum class pointstatus {
    ran,
    doesnotfit, // the record is larger than the kind can guard
    nowriter,   // fewer than three processors: none left for the writer
    nowriters,  // fewer than two and the writers: none left for each of several
};

// One row of the table of reads with writes: a kind at a point, its medians
// over the repetitions' unmarked windows.
struct mixrow {
    std::size_t kind = 0;
    std::size_t point = 0;
    pointstatus status = pointstatus::ran;
    figure rate; // reads a second, all readers together
    figure least;
    figure greatest;
    figure vsnone;          // rate over no guard's at the same point
    figure planned;         // writes planned in a window
    figure done;            // and made
    figure shortfall;       // the share of the planned writes not made, over the unmarked windows
    figure waitmedianns;    // the writer's waits, every unmarked window's pooled: their median
    figure waitp99ns;       // their 99th percentile
    figure waitlongestns;   // their longest
    bool starves = false;   // see starves_writer
    figure retriesperread;  // for a kind that retries
    figure peakwaiting;     // for a kind that copies: the most of the windows' peaks
    figure writercpu;       // the writer's processor time inside its writes, over the window
    std::uint64_t torn = 0; // torn reads in every window, marked or not
    long marked = 0;        // windows left out, of repetitions
    // How many waits the writer's three figures rest on.
    std::uint64_t wait_writes = 0;
};

// A 99th percentile of fewer waits than this is their longest.
constexpr std::uint64_t few_waits = 100;

// The share of its planned writes a writer may miss and not be starved.
constexpr double starve_share = 0.01;

// Whether a kind starves the writer: it made fewer writes than planned by
// more than starve_share of them, or a wait lasted a whole window (a write
// due at its opening that its end found not made).
bool starves_writer(figure shortfall, figure waitlongestns, std::int64_t windowns);

struct analysis {
    std::vector<row> rows;         // by kind fastest, then reader count, then hold
    std::vector<holdlength> holds; // one for each hold
    std::vector<unsigned> marks;   // of each window of the grid, in the order they ran
    long markedwindows = 0;        // of the grid's and the others'
    bool toobusy = false;          // more than busyshare of the windows marked
    bool canjudge = false;         // more than one reader count: a ceiling can be derived
    range ceiling;                 // reads a second of the fastest kind that writes a shared word, sum alone
    // The kinds whose marked windows, not excused by the model, left a
    // repetition without a ceiling; and those whose the model excused.
    std::vector<std::size_t> ceiling_unmeasured;
    std::vector<std::size_t> ceiling_excused;
    range readerfirstovermutex; // at 1 us (the hold nearest it), the most readers
    range onewordonereader;     // one word over no guard, sum alone, one reader
    range onewordmostreaders;   // and the most readers
    range seqlockonereader;     // the seqlock over no guard
    range seqlockmostreaders;
    range noguardoverbare;     // no guard, sum alone, one reader, over the bare loop
    std::vector<mixrow> mixed; // by point, then kind in the kinds' order
};

// The table's order: the index of a row in analysis::rows.
std::size_t rowindex(const sweepdata &data, std::size_t kind, std::size_t hold, std::size_t count);

// The analysis of a sweep; predicted, where given, is each row's reads a
// second as the model predicts them, by rowindex, that alone can excuse a
// marked window from the ceiling.
analysis analyse(const sweepdata &data, const std::vector<figure> &predicted = {});
