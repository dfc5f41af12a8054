#include "companions/crossover/json.hpp"

#include "companions/crossover/figuretext.hpp"

#include "src/lib/report.hpp"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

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

// A window's marks as a list of JSON strings, without the brackets.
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

// A truth as JSON has it: null when unknown.
const char *truth(const std::optional<bool> &value)
{
    if (!value.has_value()) {
        return "null";
    }
    return *value ? "true" : "false";
}

// A window's steal time: null where the kernel gave none.
Text steal(std::int64_t ns)
{
    Text out;
    if (ns == unknownsteal) {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "null"));
    } else {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "%" PRId64, ns));
    }
    return out;
}

// Everything before the windows: the run's settings, the holds as measured,
// and the bare loop's reads a second.
void writehead(int *error, FILE *out, const sweepdata &data, const analysis &result, const Settings &settings,
               const char *machine)
{
    notewrite(error,
              std::fprintf(out,
                           "{\"machine\": \"%s\", \"seed\": %" PRIu64 ", \"window_ns\": %" PRId64
                           ", \"repetitions\": %ld, \"too_busy\": %s,\n\"holds\": [",
                           machine, settings.seed, data.windowns, data.repetitions, result.toobusy ? "true" : "false"));
    for (std::size_t hold = 0; hold < result.holds.size(); ++hold) {
        const holdlength &length = result.holds[hold];
        notewrite(error, std::fprintf(out,
                                      "%s{\"nominal_ns\": %" PRId64 ", \"measured_ns\": %s, "
                                      "\"measured_ns_most_readers\": %s, \"within\": %s}",
                                      hold == 0 ? "" : ", ", length.nominalns, json(length.onereader).text.data(),
                                      json(length.mostreaders).text.data(), truth(length.within)));
    }
    notewrite(error, std::fprintf(out, "],\n\"bare_reads_per_s\": ["));
    for (std::size_t rep = 0; rep < data.bare.size(); ++rep) {
        notewrite(error,
                  std::fprintf(out, "%s%s", rep == 0 ? "" : ", ", json(figure{data.bare[rep], true}).text.data()));
    }
}

// One figure of every reader of a window, as a JSON list's items.
template <class Field> void writeeach(int *error, FILE *out, const window &win, Field field)
{
    for (std::size_t r = 0; r < win.readers.size(); ++r) {
        notewrite(error, std::fprintf(out, "%s%" PRId64, r == 0 ? "" : ", ", field(win.readers[r])));
    }
}

void writewindow(int *error, FILE *out, const sweepdata &data, const window &win, unsigned marks, bool first)
{
    notewrite(error, std::fprintf(out,
                                  "%s{\"repetition\": %ld, \"kind\": \"%s\", \"hold_ns\": %" PRId64
                                  ", \"readers\": %ld, \"steal_ns\": %s, \"marks\": [%s], \"reads\": [",
                                  first ? "" : ",\n", win.repetition, data.kinds[win.kind].name, data.holds[win.hold],
                                  data.readercounts[win.count], steal(win.stealns).text.data(), marknames(marks)));
    for (std::size_t r = 0; r < win.readers.size(); ++r) {
        notewrite(error, std::fprintf(out, "%s%" PRIu64, r == 0 ? "" : ", ", win.readers[r].reads));
    }
    notewrite(error, std::fprintf(out, "], \"cpu_ns\": ["));
    writeeach(error, out, win, [](const readerwindow &reader) { return reader.cpuns; });
    notewrite(error, std::fprintf(out, "], \"involuntary\": ["));
    writeeach(error, out, win, [](const readerwindow &reader) { return reader.involuntary; });
    notewrite(error, std::fprintf(out, "]}"));
}

void writerow(int *error, FILE *out, const sweepdata &data, const row &r, bool first)
{
    notewrite(error,
              std::fprintf(out,
                           "%s{\"kind\": \"%s\", \"hold_ns\": %" PRId64 ", \"readers\": %ld, \"reads_per_s\": %s, "
                           "\"least\": %s, \"greatest\": %s, \"efficiency\": %s, \"vs_no_guard\": %s, "
                           "\"most_one_reader\": %s, \"fewest_one_reader\": %s, \"marked\": %ld}",
                           first ? "" : ",\n", data.kinds[r.kind].name, data.holds[r.hold], data.readercounts[r.count],
                           json(r.rate).text.data(), json(r.least).text.data(), json(r.greatest).text.data(),
                           json(r.efficiency).text.data(), json(r.vsnone).text.data(), json(r.most).text.data(),
                           json(r.fewest).text.data(), r.marked));
}

void writerange(int *error, FILE *out, const char *name, const range &value, const char *comma)
{
    notewrite(error, std::fprintf(out, "\"%s\": {\"least\": %s, \"greatest\": %s, \"repetitions\": %ld}%s\n", name,
                                  json(value.least).text.data(), json(value.greatest).text.data(), value.from, comma));
}

void writeconclusions(int *error, FILE *out, const analysis &result)
{
    notewrite(error, std::fprintf(out, "\n],\n\"conclusions\": {\n"));
    writerange(error, out, "ceiling", result.ceiling, ",");
    writerange(error, out, "rule_agreed_holds", result.agreedholds, ",");
    writerange(error, out, "reader_first_over_mutex", result.readerfirstovermutex, ",");
    writerange(error, out, "one_word_over_no_guard_one_reader", result.onewordonereader, ",");
    writerange(error, out, "one_word_over_no_guard_most_readers", result.onewordmostreaders, ",");
    writerange(error, out, "seqlock_over_no_guard_one_reader", result.seqlockonereader, ",");
    writerange(error, out, "seqlock_over_no_guard_most_readers", result.seqlockmostreaders, ",");
    writerange(error, out, "no_guard_over_bare_loop", result.noguardoverbare, "");
    notewrite(error, std::fprintf(out, "}}\n"));
}

// Flushes and closes the file; the first failure of all its writes, or 0.
int finishfile(FILE *out, int error)
{
    if (error == 0 && std::fflush(out) != 0) {
        error = errno;
    }
    if (std::fclose(out) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

} // namespace

bool writejson(const sweepdata &data, const analysis &result, const Settings &settings, const char *machine)
{
    FILE *out = std::fopen(settings.out, "we");
    if (out == nullptr) {
        reporterror(settings.out, errno);
        return false;
    }
    int error = 0;
    writehead(&error, out, data, result, settings, machine);
    notewrite(&error, std::fprintf(out, "],\n\"windows\": [\n"));
    for (std::size_t i = 0; i < data.windows.size(); ++i) {
        writewindow(&error, out, data, data.windows[i], result.marks[i], i == 0);
    }
    notewrite(&error, std::fprintf(out, "\n],\n\"rows\": [\n"));
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        writerow(&error, out, data, result.rows[i], i == 0);
    }
    writeconclusions(&error, out, result);
    error = finishfile(out, error);
    if (error != 0) {
        reporterror(settings.out, error);
        return false;
    }
    return true;
}
