/*
 * Turns a sweep and its analysis into one JSON document and writes it to the path in the settings.
 * Small converters make each figure, range, window and row into a JSON value, with null for what
 * is unknown; writejson() gathers them in file order, lines() lays the result out as text, and
 * finishfile() closes the stream. The text is complete before the file is opened, so nothing is
 * truncated until there is something to write. Failures to open, write, flush or close are
 * reported with their errno and returned as false.
 */
#include "companions/crossover/json.hpp"

#include "src/lib/report.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// Members in the order they are set: a reader of the file finds the
// settings first and the conclusions last.
using document = nlohmann::ordered_json;

// A figure as JSON has it: null when unknown, never nan or inf.
document json(figure value)
{
    // Both tests are needed: a known figure can still be infinite, for example from a division by
    // zero.
    if (value.known && std::isfinite(value.value)) {
        return value.value;
    }
    return nullptr;
}

// Three outcomes stay apart in the file: true, false, and null for not decided.
document json(const std::optional<bool> &value)
{
    if (!value.has_value()) {
        return nullptr;
    }
    return *value;
}

document json(const range &value)
{
    // The library makes an object of a braced list only when every element is a pair starting with
    // a string; one element of another shape would turn the whole into an array.
    return {{"least", json(value.least)}, {"greatest", json(value.greatest)}, {"repetitions", value.from}};
}

// A window's marks by name.
document marknames(unsigned marks)
{
    // Starting from an array keeps a window without marks as [] rather than null. Names come in
    // the order of the tests below, so switchedout and ranshort together give ["switched out",
    // "ran short"].
    document names = document::array();
    if ((marks & switchedout) != 0) {
        names.push_back("switched out");
    }
    if ((marks & stolen) != 0) {
        names.push_back("steal");
    }
    if ((marks & ranshort) != 0) {
        names.push_back("ran short");
    }
    return names;
}

document holds(const analysis &result)
{
    document all = document::array();
    for (const holdlength &length : result.holds) {
        all.push_back({{"nominal_ns", length.nominalns},
                       {"measured_ns", json(length.onereader)},
                       {"measured_ns_most_readers", json(length.mostreaders)},
                       {"within", json(length.within)}});
    }
    return all;
}

document bare(const sweepdata &data)
{
    document all = document::array();
    for (const double rate : data.bare) {
        // Wrapped as a known figure so that a rate that is not finite goes through the same check
        // and becomes null.
        all.push_back(json(figure{rate, true}));
    }
    return all;
}

// One figure of every reader of a window.
template <class Field> document eachreader(const window &win, Field field)
{
    // Values keep the order of win.readers, so position k in a window's reads, cpu_ns and
    // involuntary lists is the same reader.
    document all = document::array();
    for (const readerwindow &reader : win.readers) {
        all.push_back(field(reader));
    }
    return all;
}

document windows(const sweepdata &data, const analysis &result)
{
    document all = document::array();
    // The index is shared: result.marks must hold an entry for each of data.windows, in the same
    // order.
    for (std::size_t i = 0; i < data.windows.size(); ++i) {
        const window &win = data.windows[i];
        // Null unless measured, so the unknownsteal marker never reaches the file as if it were a
        // time.
        document steal = nullptr;
        if (win.stealns != unknownsteal) {
            steal = win.stealns;
        }
        all.push_back({{"repetition", win.repetition},
                       {"kind", data.kinds[win.kind].name},
                       {"hold_ns", data.holds[win.hold]},
                       {"readers", data.readercounts[win.count]},
                       {"steal_ns", steal},
                       {"marks", marknames(result.marks[i])},
                       {"reads", eachreader(win, [](const readerwindow &r) { return r.reads; })},
                       {"cpu_ns", eachreader(win, [](const readerwindow &r) { return r.cpuns; })},
                       {"involuntary", eachreader(win, [](const readerwindow &r) { return r.involuntary; })}});
    }
    return all;
}

document rows(const sweepdata &data, const analysis &result)
{
    document all = document::array();
    for (const row &r : result.rows) {
        // A row holds positions in data's lists; the name, hold and reader count are looked up, so
        // result must come from this same data.
        all.push_back({{"kind", data.kinds[r.kind].name},
                       {"hold_ns", data.holds[r.hold]},
                       {"readers", data.readercounts[r.count]},
                       {"reads_per_s", json(r.rate)},
                       {"least", json(r.least)},
                       {"greatest", json(r.greatest)},
                       {"efficiency", json(r.efficiency)},
                       {"vs_no_guard", json(r.vsnone)},
                       {"most_one_reader", json(r.most)},
                       {"fewest_one_reader", json(r.fewest)},
                       {"marked", r.marked}});
    }
    return all;
}

document conclusions(const analysis &result)
{
    return {{"ceiling", json(result.ceiling)},
            {"rule_agreed_holds", json(result.agreedholds)},
            {"reader_first_over_mutex", json(result.readerfirstovermutex)},
            {"one_word_over_no_guard_one_reader", json(result.onewordonereader)},
            {"one_word_over_no_guard_most_readers", json(result.onewordmostreaders)},
            {"seqlock_over_no_guard_one_reader", json(result.seqlockonereader)},
            {"seqlock_over_no_guard_most_readers", json(result.seqlockmostreaders)},
            {"no_guard_over_bare_loop", json(result.noguardoverbare)}};
}

// A value as the library writes it; a byte that is not UTF-8, as a machine's
// name might hold, becomes U+FFFD rather than an exception.
std::string text(const document &value)
{
    // An indent of -1 puts the whole value on one line, and line breaks inside strings are
    // escaped, which lines() relies on.
    return value.dump(-1, ' ', false, document::error_handler_t::replace);
}

// The document with each member of the top on a line of its own, and each
// window, row or hold on one of its own within its list: a file that a
// person can read and a diff can compare, every value written by the library.
std::string lines(const document &all)
{
    std::string out = "{";
    // The separator goes before each member and becomes a comma after the first, so no comma
    // trails the last one.
    const char *between = "\n";
    for (const auto &member : all.items()) {
        out += between;
        // The key goes through text() as a JSON string, which adds its quotes and escapes.
        out += text(member.key());
        out += ": ";
        between = ",\n";
        const document &value = member.value();
        // Scalars, empty lists and lists of plain values such as bare_reads_per_s stay on the
        // key's line. The empty test must precede front(), which is undefined on an empty array;
        // only the first element decides for a list.
        if (!value.is_structured() || value.empty() || (value.is_array() && !value.front().is_object())) {
            out += text(value);
            continue;
        }
        out += value.is_array() ? "[" : "{";
        const char *inside = "\n";
        for (const auto &item : value.items()) {
            out += inside;
            inside = ",\n";
            // For an array, items() gives the index as key, which must not be written; an object
            // such as conclusions needs its names.
            if (value.is_object()) {
                out += text(item.key());
                out += ": ";
            }
            out += text(item.value());
        }
        out += value.is_array() ? "\n]" : "\n}";
    }
    out += "\n}\n";
    return out;
}

// Flushes and closes the file; the first failure of its write, or 0.
int finishfile(FILE *out, int error)
{
    // fwrite may only have filled the buffer, so a full disk can first show here. After an earlier
    // error the flush is skipped and that error kept.
    if (error == 0 && std::fflush(out) != 0) {
        error = errno;
    }
    // fclose comes first in the condition so that the stream is closed even when an error is
    // already held.
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

} // namespace

bool writejson(const sweepdata &data, const analysis &result, const Settings &settings, const char *machine)
{
    const document all = {{"machine", machine},
                          {"seed", settings.seed},
                          {"window_ns", data.windowns},
                          {"repetitions", data.repetitions},
                          {"too_busy", result.toobusy},
                          {"holds", holds(result)},
                          {"bare_reads_per_s", bare(data)},
                          {"windows", windows(data, result)},
                          {"rows", rows(data, result)},
                          {"conclusions", conclusions(result)}};
    const std::string written = lines(all);
    // The e in the mode opens the file close-on-exec, so a program started later does not inherit
    // it.
    FILE *out = std::fopen(settings.out, "we");
    if (out == nullptr) {
        reporterror(settings.out, errno);
        return false;
    }
    // Cleared so that a short write that sets no errno is told from one that does, and is reported
    // as EIO rather than a stale value.
    errno = 0;
    int error = 0;
    if (std::fwrite(written.data(), 1, written.size(), out) != written.size()) {
        error = errno != 0 ? errno : EIO;
    }
    // Called after a failed write too, since it is what closes the file.
    error = finishfile(out, error);
    if (error != 0) {
        reporterror(settings.out, error);
        return false;
    }
    return true;
}
