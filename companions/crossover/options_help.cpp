/*
 * Builds the help text as one string from fixed prose and the limits and defaults that the option
 * code works with, so those figures follow their constants. A few figures are written out in the
 * prose instead; for the holds a static_assert stops the build when the table no longer matches
 * the words. The parts with figures are functions that return strings, and those without are plain
 * literals. All are joined once, on the first call of help(), and kept for the rest of the
 * process, so the caller gets a pointer that it neither frees nor copies.
 */
#include "companions/crossover/options.hpp"

#include "common/units.hpp"
#include "companions/crossover/measure/reader_pool.hpp"
#include "locks/marks.hpp"

#include <span>
#include <string>

namespace {

// The help names the holds as the sweep's table has them.
static_assert(nominal_holds.size() == 5 && nominal_holds[0].ns == 0 && nominal_holds[1].ns == 100 &&
              nominal_holds[2].ns == 1'000 && nominal_holds[3].ns == 10'000 && nominal_holds[4].ns == 100'000);

// A list as the help gives it, "0,1000,100000".
std::string list_text(std::span<const long> values)
{
    // An empty span leaves this empty, and the help would then show "(default )" with nothing
    // after the word.
    std::string list;
    for (const long value : values) {
        // The comma goes before each value but the first, so none trails. The test on the list
        // works because a number's text is never empty: 0 gives "0", then 1000 finds the list
        // filled and makes it "0,1000".
        list += (list.empty() ? "" : ",") + std::to_string(value);
    }
    return list;
}

// The help's opening, what the program does.
constexpr const char *help_opening = "Measure reads of a pair of integers a second under every kind of guard that\n"
                                     "writerwait knows, and under none, for 1, 2, 4, ... readers and one fewer than\n"
                                     "the processors, with 0, 100 ns, 1 us, 10 us and 100 us of work inside each\n"
                                     "read, every case side by side in time in an order shuffled afresh each\n"
                                     "repetition; then derive the ceiling of a lock that writes a shared word, and\n"
                                     "check a model of the machine, measured first, against every row. Or, with\n"
                                     "--workload, measure one workload and answer which guard to use for it, why,\n"
                                     "and at what price. Or, with --program, run a program under every kind of\n"
                                     "lock that the preload library gives its locks, and answer the same.\n"
                                     "\n";

// The sweep's options, each limit and default beside the words it fills.
std::string sweep_options_help()
{
    // A settings object that nobody has touched, so the defaults printed are the ones its members
    // start with, and a change there reaches the help with no edit here. They are the sweep's: a
    // workload and a program replace some of them, and notes_help gives those values.
    const sweep_settings defaults;
    // Adjacent literals are joined before any + is applied, so each + has a std::string on one
    // side; two literals with a + between them would not compile. The line breaks sit in the
    // literals while the figures vary in length, so a limit with more digits makes its line longer
    // and may call for moving a break. The window is kept in nanoseconds and divided down to whole
    // milliseconds: a default of 1,500,000 ns would be shown as 1.
    return "  --repetitions=N  windows of each case, 1 to " + std::to_string(max_repetitions) + " (default " +
           std::to_string(defaults.repetitions) +
           ")\n"
           "  --window=MS      each window's length in milliseconds, 1 to " +
           std::to_string(max_window_ms) +
           ", or a TIME\n"
           "                   (default " +
           std::to_string(defaults.window_ns / ns_per_ms) +
           ")\n"
           "  --retries=N      measure a marked window again, up to N times a repetition,\n"
           "                   0 to " +
           std::to_string(max_retries) + " (default " + std::to_string(defaults.retries) +
           ")\n"
           "  --writes=LIST    writes a second beside the readers, up to " +
           std::to_string(most_rates) +
           " rates, each 0\n"
           "                   to " +
           std::to_string(most_writes) + " (default " + list_text(defaults.writes) +
           "), shared among the writers\n"
           "  --writers=N      writer threads, each on a processor of its own and on its\n"
           "                   own planned times, 1 to " +
           std::to_string(max_writers) + " (default " + std::to_string(defaults.writers) +
           ")\n"
           "  --bytes=LIST     record sizes in bytes, up to " +
           std::to_string(most_sizes) + ", each 1 to " + std::to_string(most_record_bytes) +
           ", or with k\n"
           "                   or KiB (1024), M or MiB (1048576): 4k (default " +
           list_text(defaults.bytes) + ")\n";
}

// A program's options.
std::string program_options_help()
{
    // Only the longest timeout is filled in. The least, 1ms, and the default's 10 times and 10 s
    // are words here and must be kept in step with timeout_of's range and with timeout_times and
    // least_timeout_ns in program_run.cpp. By that default a control that first runs 0.4 s gives a
    // timeout of 10 s, and one that runs 3 s gives 30 s.
    return "  --program        run the COMMAND after -- under every kind of lock the\n"
           "                   preload library serves, and answer which to give it\n"
           "  --metric=REGEX   with --program: judge by the number that the first group of\n"
           "                   REGEX, an extended regular expression, matches in its\n"
           "                   stdout, higher better (default: its wall time, lower better)\n"
           "  --timeout=TIME   with --program: each run's longest, 1ms to " +
           std::to_string(most_timeout_ns / ns_per_second) +
           " s, a number\n"
           "                   of seconds, as 2.5 or 2.5s, or a TIME (default: 10 times the\n"
           "                   control's first run, and 10 s at least)\n"
           "  --same-output    with --program: a kind under which it prints other stdout\n"
           "                   than under the control fails\n";
}

// A workload's options, and the rest.
std::string workload_options_help()
{
    // The program's options are spliced in after --starving-ok, so that --seed, --out, --help and
    // --version, which belong to no single mode, close the list. The hold and the work between
    // reads share one limit, most_hold_ns. The readers' range is put in words because it depends
    // on the machine: with 8 processors it is 1 to 7 with no writer, 1 to 6 with one, and the
    // default is 6. The final empty line sets the notes apart.
    return "  --workload       measure the one workload that the options below give\n"
           "  --hold=TIME      with --workload: the work inside each read, 0 to " +
           std::to_string(most_hold_ns / ns_per_ms) +
           "ms\n"
           "                   (default 0, the sum alone)\n"
           "  --between=TIME   with --workload: each reader's work after each read,\n"
           "                   outside the hold, 0 to " +
           std::to_string(most_hold_ns / ns_per_ms) +
           "ms (default 0: reads back to back)\n"
           "  --readers=N      with --workload: the readers, from 1 to one fewer than the\n"
           "                   processors, less one more for a writer (default: two\n"
           "                   fewer than the processors)\n"
           "  --max-wait=TIME  with --workload: leave out a kind whose writer waits\n"
           "                   longer at the 99th percentile, 1ns to " +
           std::to_string(most_wait_ns / ns_per_ms) +
           "ms\n"
           "  --no-retry       with --workload: leave out a kind whose readers make a read\n"
           "                   again (the seqlock)\n"
           "  --no-copy        with --workload: leave out a kind whose writer publishes a\n"
           "                   new copy (rcu, atomic shared_ptr)\n"
           "  --starving-ok    let a kind that starves the writer be the answer, or a\n"
           "                   point's in the sweep (it made more than 1 % fewer\n"
           "                   writes than planned, or a write waited a whole window)\n" +
           program_options_help() +
           "  --seed=N         the shuffle's seed, to repeat a run (default: from the clock)\n"
           "  --out=FILE       also write every window and every row to FILE, as JSON,\n"
           "                   once the text is printed; FILE is tried before the run\n"
           "  --help           display this help and exit\n"
           "  --version        output version information and exit\n"
           "\n";
}

// What the values mean, what the sweep runs, and what a workload answers.
std::string notes_help()
{
    // The figures filled in are the defaults that differ by mode: --repetitions has one value in
    // the sweep's list and another, program_repetitions, here, which read_program_command puts in
    // place only when the user gave none. The phrases in escaped quotes repeat what the tables'
    // rows say, so a change of wording there has to be made here too. For the writers' rule, 2
    // writers need 4 processors: on 3, the rows say "no processor for each writer". Each paragraph
    // ends with an empty line, the last one included, so the exit statuses start apart.
    return "A LIST is numbers separated by commas, none given twice; a TIME is a\n"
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
           "With --workload, --writes and --bytes each take one value (default " +
           std::to_string(workload_writes) +
           "\n"
           "and " +
           std::to_string(workload_bytes) +
           "). Each kind that\n"
           "fits the record, and the control, is measured --repetitions times side\n"
           "by side, after the machine's costs that a model of each kind's reads is\n"
           "built from; the kinds are ranked by their reads a second, the model's\n"
           "prediction beside each, and the fastest that the constraints leave in is\n"
           "the answer, or a tie of every kind whose range overlaps the fastest's, the\n"
           "one whose writer waits least first. A kind that starves the writer is\n"
           "left out unless --starving-ok lets it in.\n"
           "\n"
           "With --program, COMMAND runs as it is, no shell between, with LD_PRELOAD the\n"
           "preload library (before the user's own) and RWKIND each kind in turn: first\n"
           "under the control with its profile on, then under every kind and the\n"
           "control, the control once more with the profile, --repetitions times (default " +
           std::to_string(program_repetitions) +
           ")\n"
           "in the seeded shuffle. A run whose threads waited to run, or whose processors\n"
           "had time stolen, is marked and run again, as a window is. A kind under which\n"
           "it fails, is killed, hangs past --timeout, or with --same-output prints other\n"
           "stdout, is named with its stderr's last lines and never ranked. Then the\n"
           "workload of its hottest lock is measured, as --workload measures one.\n"
           "\n"
           "The defaults take about two minutes on 15 processors; a workload, some\n"
           "seconds; a small program, under two minutes.\n"
           "\n";
}

// The exit statuses, as answer.hpp's ending names them.
constexpr const char *help_statuses = "Exit status:\n"
                                      "  0  the tables were printed, or the answer: one reader on two\n"
                                      "     processors or fewer has nothing to judge, and says so\n"
                                      "  1  a thread call failed, or the output could not be written; with\n"
                                      "     --program, the COMMAND failed under the control: nothing to judge\n"
                                      "  2  a bad argument, or a FILE that cannot be opened for writing\n"
                                      "  3  too busy to answer: a kind left in kept no unmarked window, and\n"
                                      "     the model cannot say that it read slower than the fastest measured\n"
                                      "  4  the constraints leave no kind in; with --program, it failed under\n"
                                      "     every kind but the control\n"
                                      "  5  a kind that keeps reads whole let one see parts of two writes, or\n"
                                      "     a copy-on-write kind did not free every copy it replaced\n"
                                      "  134  a lock call failed, or a release left its hold taken: the process\n"
                                      "       aborts rather than go on unguarded\n"
                                      "  141  standard output is a pipe whose reader has left (SIGPIPE)\n";

} // namespace

// The whole help text, the same on every call. The pointer stays good until static objects are
// destroyed at exit, and the caller must not free it.
const char *help()
{
    // Static, so the text is put together once, at the first call, and outlives the return; the
    // language makes that first initialization happen once even if threads race to it. The order
    // of the operands is the order on the screen. The opening and the statuses are plain C
    // strings, which works because each is added to a std::string.
    static const std::string text =
        help_opening + sweep_options_help() + workload_options_help() + notes_help() + help_statuses;
    // This points into the static string's own buffer. With an ordinary local string it would
    // dangle as soon as the function returned.
    return text.c_str();
}
