/*
 * Parses the command line in two stages, since some rules can't be judged one option at a time.
 * read_settings loops over the options and hands each to a reader for its group, which checks the
 * value, stores it in the settings and notes in given_options what was given. The rules that span
 * options are checked after the loop, so the order options come in doesn't matter to them.
 * settle_readers comes later still, once the processors are known, and relies on the single write
 * rate that read_workload leaves. A refusal returns false, and in all but can_write the caller
 * gets its exit status through the status pointer.
 */
#include "companions/crossover/options.hpp"

#include "common/units.hpp"
#include "companions/crossover/measure/reader_pool.hpp"
#include "companions/crossover/measure/schedule.hpp"
#include "locks/marks.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace {

// The values must differ from each other and from program_option_key's, as read_option tells both
// sets apart by one int. None may be 0 or negative: read_settings takes 0 from next_option as the
// end of the options and a negative key as a stop.
enum option_key {
    repetitions_key = 'r',
    window_key = 'w',
    retries_key = 't',
    seed_key = 's',
    out_key = 'o',
    writes_key = 'W',
    writers_key = 'N',
    bytes_key = 'b',
    workload_key = 'L',
    hold_key = 'h',
    between_key = 'B',
    readers_key = 'n',
    max_wait_key = 'm',
    no_retry_key = 'R',
    no_copy_key = 'C',
    starving_ok_key = 'S',
};

// A list of numbers in range into *list; false where refused. Parsed into
// a fixed array first, so that a refusal touches neither the heap nor *list.
template <std::size_t most> bool read_list(const char *text, const whole_range &range, std::vector<long> *list)
{
    // The array's size is also the limit on how many numbers the list may hold, so the count used
    // to cut the span must not pass it. An empty span stands for a refusal, which is why an
    // accepted list has at least one number and settle_readers can take front() of the writes.
    std::array<long, most> values{};
    const std::span<const long> given = std::span(values).first(whole_numbers(text, range, values));
    if (given.empty()) {
        return false;
    }
    list->assign(given.begin(), given.end());
    return true;
}

// The first of a workload's own options given, to name if --workload is not.
void note_first(given_options *given, const char *name)
{
    // Later names are dropped: for --hold 1us --readers 4 without --workload, the refusal names
    // --hold. The pointer is kept, not the text, so callers pass string literals.
    if (given->workload_only == nullptr) {
        given->workload_only = name;
    }
}

// A workload's hold: a length of time, or 0 alone, the sum alone.
std::int64_t hold_of(const char *text)
{
    // The text 0 is matched whole because other times are written with a unit. A refused time
    // comes back negative, which keeps 0 free to be a valid answer; callers must test for below 0,
    // not for 0.
    return std::strcmp(text, "0") == 0 ? 0 : duration_ns(text, {.low_ns = 0, .high_ns = most_hold_ns});
}

// What a refusal says is valid.
struct valid_text {
    // Held by value, so a call such as whole_valid(1, 50).text.data() inside refuse's arguments
    // points into a temporary that lives until refuse returns. Don't keep that pointer past the
    // statement. snprintf cuts a longer text to 159 characters and its terminator.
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
valid_text time_valid(const char *lead, std::int64_t low_ns, std::int64_t high_ns)
{
    valid_text valid;
    // The lower limit is printed in ns and the upper in ms by whole division, so an upper limit
    // that isn't a whole number of ms would be shown rounded down. The lead goes before the text,
    // as "0, or " does for a hold.
    static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                    "%sa TIME %lldns to %lldms, as 1.5us: a number, then ns, us or ms, in whole ns",
                                    lead, static_cast<long long>(low_ns), static_cast<long long>(high_ns / ns_per_ms)));
    return valid;
}

// A workload's own option's value into settings; false, with the status
// to exit with, where it is refused.
bool read_workload_option(int key, const char *value, sweep_settings *settings, given_options *given, int *status)
{
    if (key == workload_key) {
        settings->workload = true;
        return true;
    }
    if (key == hold_key || key == between_key) {
        const bool hold = key == hold_key;
        note_first(given, hold ? "--hold" : "--between");
        // Both options share one parse and one limit; only the field and the refusal's words
        // differ. The result is stored before it is checked, so a refusal leaves a negative time
        // in the settings, and the caller must stop on false.
        std::int64_t *ns = hold ? &settings->hold_ns : &settings->between_ns;
        *ns = hold_of(value);
        if (*ns < 0) {
            *status = refuse(hold ? "invalid hold:" : "invalid time between:", value,
                             time_valid("0, or ", 1, most_hold_ns).text.data());
            return false;
        }
    } else if (key == readers_key) {
        note_first(given, "--readers");
        settings->readers = whole_number(value, 1, static_cast<long>(max_readers));
        // The text is kept as well as the number, because settle_readers may still refuse it once
        // it knows the processors, and then quotes what was typed.
        given->readers = value;
        if (settings->readers < 0) {
            *status =
                refuse("invalid number of readers:", value, whole_valid(1, static_cast<long>(max_readers)).text.data());
            return false;
        }
    } else if (key == max_wait_key) {
        note_first(given, "--max-wait");
        const std::int64_t ns = duration_ns(value, {.low_ns = 1, .high_ns = most_wait_ns});
        if (ns < 0) {
            *status = refuse("invalid maximum wait:", value, time_valid("", 1, most_wait_ns).text.data());
            return false;
        }
        settings->max_wait_ns = ns;
    } else if (key == no_retry_key) {
        note_first(given, "--no-retry");
        settings->no_retry = true;
    } else if (key == starving_ok_key) {
        // Unlike its neighbours this one isn't noted as a workload's own, so read_workload doesn't
        // refuse it where --workload is absent.
        settings->starving_ok = true;
    } else {
        note_first(given, "--no-copy");
        settings->no_copy = true;
    }
    return true;
}

// A whole number's option's value into settings: --repetitions, --retries,
// --writers or --seed; false, with the status to exit with, where it is
// refused.
bool read_number_option(int key, const char *value, sweep_settings *settings, int *status)
{
    if (key == repetitions_key) {
        settings->repetitions = whole_number(value, 1, max_repetitions);
        if (settings->repetitions < 0) {
            *status = refuse("invalid number of repetitions:", value, whole_valid(1, max_repetitions).text.data());
            return false;
        }
    } else if (key == retries_key) {
        // Zero retries is a valid choice here, so a refusal has to be told by a negative number.
        settings->retries = whole_number(value, 0, max_retries);
        if (settings->retries < 0) {
            *status = refuse("invalid number of retries:", value, whole_valid(0, max_retries).text.data());
            return false;
        }
    } else if (key == writers_key) {
        settings->writers = whole_number(value, 1, static_cast<long>(max_writers));
        if (settings->writers < 0) {
            *status =
                refuse("invalid number of writers:", value, whole_valid(1, static_cast<long>(max_writers)).text.data());
            return false;
        }
    } else {
        // Read as a signed long so that a negative can mark a refusal; the seed therefore runs
        // from 0 to LONG_MAX, and the cast to unsigned below can't change its value.
        const long seed = whole_number(value, 0, LONG_MAX);
        if (seed < 0) {
            *status = refuse("invalid seed:", value, whole_valid(0, LONG_MAX).text.data());
            return false;
        }
        settings->seed = static_cast<std::uint64_t>(seed);
    }
    return true;
}

// --window's value into settings; false, with the status to exit with,
// where it is refused.
bool read_window(const char *value, sweep_settings *settings, int *status)
{
    // A bare number is in ms, as the option always took it.
    const std::int64_t ns =
        duration_ns(value, {.low_ns = ns_per_ms, .high_ns = max_window_ms * ns_per_ms, .bare_unit_ns = ns_per_ms});
    // With ms as the bare unit, 2.5 and 2500us both come to 2,500,000 ns. The settings are written
    // only after this check, so a refused window leaves the earlier one in place.
    if (ns < 0) {
        valid_text valid;
        static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                        "a number of ms 1 to %ld, as 2.5, or a TIME 1ms to %ldms, as 2500us",
                                        max_window_ms, max_window_ms));
        *status = refuse("invalid window:", value, valid.text.data());
        return false;
    }
    settings->window_ns = ns;
    return true;
}

// A list's option's value into settings, --writes or --bytes; false, with
// the status to exit with, where it is refused.
bool read_list_option(int key, const char *value, sweep_settings *settings, given_options *given, int *status)
{
    valid_text valid;
    if (key == writes_key) {
        // Marks the rate as the user's own, so that read_workload keeps it instead of putting the
        // workload's default in its place. A repeated --writes replaces the earlier list, as
        // read_list assigns and doesn't append.
        given->writes = true;
        if (read_list<most_rates>(value, {.low = 0, .high = most_writes}, &settings->writes)) {
            return true;
        }
        static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                        "whole numbers 0 to %ld, up to %zu, none twice", most_writes, most_rates));
        *status = refuse("invalid writes:", value, valid.text.data());
        return false;
    }
    given->bytes = true;
    if (read_list<most_sizes>(value, {.low = 1, .high = most_record_bytes, .byte_suffixes = true}, &settings->bytes)) {
        return true;
    }
    static_cast<void>(std::snprintf(valid.text.data(), valid.text.size(),
                                    "a whole number 1 to %ld, or with k or M; up to %zu, none twice", most_record_bytes,
                                    most_sizes));
    *status = refuse("invalid bytes:", value, valid.text.data());
    return false;
}

// One option's value into settings; false, with the status to exit with,
// where it is refused.
bool read_option(int key, const char *value, sweep_settings *settings, given_options *given, int *status)
{
    // Each group's reader ends in a plain else, so a key sent to the wrong one is taken for that
    // reader's last option. A new key has to be added both to its group's test here and to its
    // reader; left out here, it falls through to read_number_option and is parsed as a seed.
    if (key == workload_key || key == hold_key || key == between_key || key == readers_key || key == max_wait_key ||
        key == no_retry_key || key == no_copy_key || key == starving_ok_key) {
        return read_workload_option(key, value, settings, given, status);
    }
    if (key == writes_key || key == bytes_key) {
        return read_list_option(key, value, settings, given, status);
    }
    if (key == window_key) {
        return read_window(value, settings, status);
    }
    if (key == out_key) {
        settings->out = value;
        return true;
    }
    if (key == program_key || key == metric_key || key == timeout_key || key == same_output_key) {
        return read_program_option(key, value, given, status);
    }
    // The or keeps the mark once set: with --repetitions 3 --seed 7, reading the seed must not
    // clear it.
    given->repetitions = given->repetitions || key == repetitions_key;
    return read_number_option(key, value, settings, status);
}

// A workload's settings once every option is read: its options need
// --workload, and its rate and size are one value each.
bool read_workload(sweep_settings *settings, const given_options &given, int *status)
{
    if (!settings->workload) {
        if (given.workload_only != nullptr) {
            *status = refuse("an option of a workload's, without --workload:", given.workload_only);
            return false;
        }
        return true;
    }
    // The size counts only where the option was given, since otherwise the list is a default that
    // is replaced below. --writes 1000 passes, --writes 0,1000 is refused, and where both options
    // hold lists the rate is the one named.
    const bool rates = given.writes && settings->writes.size() > 1;
    if (rates || (given.bytes && settings->bytes.size() > 1)) {
        *status = refuse(rates ? "one rate for a workload, not a list:" : "one size for a workload, not a list:",
                         rates ? "--writes" : "--bytes");
        return false;
    }
    if (!given.writes) {
        settings->writes = {workload_writes};
    }
    if (!given.bytes) {
        settings->bytes = {workload_bytes};
    }
    return true;
}

} // namespace

bool read_settings(const program_command &command, int argc, char **argv, sweep_settings *settings,
                   given_options *given, int *status)
{
    // A third member of false marks an option that takes no value. The array's length is written
    // out and passed on as the count, so it must grow with each option added.
    const std::array<command_option, 20> options{{{"repetitions", repetitions_key},
                                                  {"window", window_key},
                                                  {"retries", retries_key},
                                                  {"writes", writes_key},
                                                  {"writers", writers_key},
                                                  {"bytes", bytes_key},
                                                  {"seed", seed_key},
                                                  {"out", out_key},
                                                  {"workload", workload_key, false},
                                                  {"hold", hold_key},
                                                  {"between", between_key},
                                                  {"readers", readers_key},
                                                  {"max-wait", max_wait_key},
                                                  {"no-retry", no_retry_key, false},
                                                  {"no-copy", no_copy_key, false},
                                                  {"starving-ok", starving_ok_key, false},
                                                  {"program", program_key, false},
                                                  {"metric", metric_key},
                                                  {"timeout", timeout_key},
                                                  {"same-output", same_output_key, false}}};
    for (;;) {
        const int key = next_option(command, argc, argv, options.data(), static_cast<int>(options.size()), status);
        if (key == 0) {
            break;
        }
        if (key < 0 || !read_option(key, optarg, settings, given, status)) {
            return false;
        }
    }
    // Runs only after the loop, when optind stands at the first argument that isn't an option.
    if (!read_program_command(argc, argv, settings, given, status)) {
        return false;
    }
    // With --program the remaining arguments are the command to run, so only a run without it
    // refuses them.
    if (!given->program.program && optind < argc) {
        *status = refuse("extra operand", argv[optind]);
        return false;
    }
    return read_workload(settings, *given, status);
}

bool settle_readers(sweep_settings *settings, const given_options &given, int *status)
{
    // Needs the processors filled in and the writes non-empty, which read_settings ensures for the
    // writes of a workload.
    const long most = workload_most_readers(settings->processors, settings->writes.front(), settings->writers);
    if (settings->readers > most) {
        *status =
            refuse("more readers than the processors leave room for:", given.readers, whole_valid(1, most).text.data());
        return false;
    }
    // Zero means no --readers was given, as the option itself takes no less than 1. It passes the
    // check above and gets its default here, worked out within the same limit.
    if (settings->readers == 0) {
        settings->readers = workload_readers(settings->processors, most);
    }
    return true;
}

bool can_write(const char *path)
{
    const int existing = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (existing >= 0) {
        close(existing);
        return true;
    }
    // Only a missing file is worth a second try; for any other error, such as a denied permission,
    // errno still holds the first open's reason. If the directory is missing too, the second open
    // fails and its reason is the one reported.
    if (errno == ENOENT) {
        // O_EXCL makes the open fail if a file has appeared at the path since the first try, so
        // the unlink below follows only a file this call created.
        const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            close(made);
            static_cast<void>(unlink(path));
            return true;
        }
    }
    // Saved at once, before later calls can overwrite errno. The text printed is strerror_r's
    // return value, as the GNU form may return a fixed string and leave the buffer untouched.
    const int error = errno;
    std::array<char, 128> reason{};
    std::array<char, 192> what{};
    static_cast<void>(std::snprintf(what.data(), what.size(),
                                    "cannot write --out (%s):", strerror_r(error, reason.data(), reason.size())));
    static_cast<void>(refuse(what.data(), path));
    return false;
}
