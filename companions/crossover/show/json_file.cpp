// A JSON document as crossover writes it to its file: each member of the
// top, and each window, row or hold within its list, on a line of its own.

#include "companions/crossover/show/json_values.hpp"
#include "src/lib/report.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// A value as the library writes it; a byte that is not UTF-8, as a machine's
// name might hold, becomes U+FFFD rather than an exception.
std::string text(const json_document &value)
{
    return value.dump(-1, ' ', false, json_document::error_handler_t::replace);
}

// The document with each member of the top on a line of its own, and each
// window, row or hold on one of its own within its list: a file that a
// person can read and a diff can compare, every value written by the library.
std::string lines(const json_document &all)
{
    std::string out = "{";
    const char *between = "\n";
    for (const auto &member : all.items()) {
        out += between;
        out += text(member.key());
        out += ": ";
        between = ",\n";
        const json_document &value = member.value();
        if (!value.is_structured() || value.empty() || (value.is_array() && !value.front().is_object())) {
            out += text(value);
            continue;
        }
        out += value.is_array() ? "[" : "{";
        const char *inside = "\n";
        for (const auto &item : value.items()) {
            out += inside;
            inside = ",\n";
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
int finish_file(FILE *out, int error)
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

bool write_document(const json_document &all, const char *path)
{
    const std::string written = lines(all);
    FILE *out = std::fopen(path, "we");
    if (out == nullptr) {
        reporterror(path, errno);
        return false;
    }
    errno = 0;
    int error = 0;
    if (std::fwrite(written.data(), 1, written.size(), out) != written.size()) {
        error = errno != 0 ? errno : EIO;
    }
    error = finish_file(out, error);
    if (error != 0) {
        reporterror(path, error);
        return false;
    }
    return true;
}
