// The profile files read back: a line a record, key=value fields apart by
// single spaces. Keys not known here are passed over, so that a newer writer
// can add some; a key known here that is missing, or a value that is not a
// number, is an error, and so is a file cut short.

#include "companions/preload/profile_read.hpp"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

namespace {

using fields = std::map<std::string_view, std::string_view>;

// The GNU strerror_r, safe from any thread.
std::string error_text(int error)
{
    // The library may return a string of its own rather than fill room, and room ends with this
    // call, so the text is copied into the returned std::string either way.
    std::array<char, 128> room{};
    return strerror_r(error, room.data(), room.size());
}

// The fields of a line after its first word; false if one is not key=value.
bool split_fields(std::string_view line, fields &into)
{
    // In "lock at=0x10 reads=3" start is 4 and end is 12, which gives the seven characters
    // "at=0x10"; the last field has no space after it and runs to the end of the line. Two spaces
    // in a row, or one at the line's end, make an empty field, which has no '=' and fails the
    // line.
    std::size_t start = line.find(' ');
    while (start != std::string_view::npos) {
        const std::size_t end = line.find(' ', start + 1);
        const std::string_view field = line.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return false;
        }
        // The first '=' parts key from value, so a value may hold more of them, and a key given
        // twice keeps its last value. Both are views into the line, so the map must not outlive
        // the text it was split from.
        into[field.substr(0, equals)] = field.substr(equals + 1);
        start = end;
    }
    return true;
}

// The whole of text must be the number: "12x" stops at the x and is refused, as is a value too big
// for number_type, or a minus sign when that type is unsigned. std::from_chars takes no "0x"
// before a base 16 number, so the caller strips it first.
template <class number_type> bool number_of(std::string_view text, number_type &value, int base = 10)
{
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value, base);
    return status == std::errc{} && stop == end && !text.empty();
}

// The fixed format takes no exponent, so "1e3" stops at the e and is refused; a negative time is
// read but fails the last test.
bool seconds_of(std::string_view text, double &value)
{
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return status == std::errc{} && stop == end && !text.empty() && value >= 0;
}

// The value of key as a number, or what is wrong with it.
template <class number_type> bool take(const fields &line, std::string_view key, number_type &value, std::string &error)
{
    const auto found = line.find(key);
    if (found == line.end()) {
        error = "no " + std::string(key) + "=";
        return false;
    }
    if (!number_of(found->second, value)) {
        error = std::string(key) + "=" + std::string(found->second) + " is not a whole number";
        return false;
    }
    return true;
}

bool read_process(const fields &line, profile_process &process, std::size_t &locks, std::string &error)
{
    const auto kind = line.find("kind");
    const auto seconds = line.find("seconds");
    if (kind == line.end() || seconds == line.end()) {
        error = kind == line.end() ? "no kind=" : "no seconds=";
        return false;
    }
    process.kind = std::string(kind->second);
    if (!seconds_of(seconds->second, process.seconds)) {
        error = "seconds=" + std::string(seconds->second) + " is not a number of seconds";
        return false;
    }
    // The locks key may be absent: locks then stays 0, and parse_profile has no count to hold the
    // lock lines against. The && chain stops at the first key that fails, so error tells of that
    // one.
    locks = 0;
    return take(line, "pid", process.pid, error) && take(line, "holds", process.holds, error) &&
           take(line, "threads", process.threads, error) && take(line, "sample_every", process.sample_every, error) &&
           (!line.contains("locks") || take(line, "locks", locks, error));
}

// Pairs each key of a lock line with the member it fills, so that read_lock can take them all in
// one pass. The keys must be spelled as add_lock_line prints them, and each is required; a figure
// added to profile_lock is not read until it has its pair here. The address is left out because it
// is hexadecimal.
constexpr std::array<std::pair<std::string_view, std::uint64_t profile_lock::*>, 16> lock_keys{{
    {"reads", &profile_lock::reads},
    {"writes", &profile_lock::writes},
    {"failed_tries", &profile_lock::failed_tries},
    {"read_waits", &profile_lock::read_waits},
    {"read_wait_ns", &profile_lock::read_wait_ns},
    {"write_waits", &profile_lock::write_waits},
    {"write_wait_ns", &profile_lock::write_wait_ns},
    {"read_hold_p50_ns", &profile_lock::read_hold_p50_ns},
    {"read_hold_p99_ns", &profile_lock::read_hold_p99_ns},
    {"write_hold_p50_ns", &profile_lock::write_hold_p50_ns},
    {"write_hold_p99_ns", &profile_lock::write_hold_p99_ns},
    {"between_p50_ns", &profile_lock::between_p50_ns},
    {"between_p99_ns", &profile_lock::between_p99_ns},
    {"most_readers", &profile_lock::most_readers},
    {"reader_threads", &profile_lock::reader_threads},
    {"writer_threads", &profile_lock::writer_threads},
}};

bool read_lock(const fields &line, profile_lock &lock, std::string &error)
{
    const auto at = line.find("at");
    // The digits after "0x" are read in base 16, so at=0x1f gives 31; "0x" alone fails, since
    // number_of refuses empty text.
    if (at == line.end() || !at->second.starts_with("0x") || !number_of(at->second.substr(2), lock.at, 16)) {
        error = at == line.end() ? "no at=" : "at=" + std::string(at->second) + " is not an address";
        return false;
    }
    return std::all_of(lock_keys.begin(), lock_keys.end(),
                       [&](const auto &key) { return take(line, key.first, lock.*key.second, error); });
}

// One line after the header: a process line, a lock line, or one passed over.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the line, then what it adds to, each named
bool read_line(std::string_view line, profile_record &record, bool &seen_process, std::size_t &locks,
               std::string &error)
{
    fields values;
    const std::string_view word = line.substr(0, line.find(' '));
    // The word is looked at before the fields are split, so a line of an unknown kind, or an empty
    // one, passes even when its fields are not key=value.
    if (word != "process" && word != "lock") {
        return true;
    }
    if (!split_fields(line, values)) {
        error = "a field is not key=value";
        return false;
    }
    if (word == "process") {
        seen_process = true;
        return read_process(values, record.process, locks, error);
    }
    if (!seen_process) {
        error = "a lock line before the process line";
        return false;
    }
    // The entry joins record.locks before its fields are read, so a line that fails leaves a
    // half-filled one behind: after a false, record is not to be used.
    return read_lock(values, record.locks.emplace_back(), error);
}

} // namespace

bool parse_profile(const std::string &text, profile_record &record, std::string &error)
{
    constexpr std::string_view header = "rwkind profile 1\n";
    if (!text.starts_with(header)) {
        error = text.starts_with("rwkind profile ") ? "a profile of another version" : "not a profile";
        return false;
    }
    // A newline at the very end also means that the find in the loop below gets a real end for
    // every line, never npos.
    if (!text.ends_with('\n')) {
        error = "cut short: its last line is not whole";
        return false;
    }
    bool seen_process = false;
    std::size_t locks = 0;
    std::size_t number = 1;
    for (std::size_t start = header.size(); start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        if (!read_line(std::string_view(text).substr(start, end - start), record, seen_process, locks, error)) {
            error.insert(0, "line " + std::to_string(number + 1) + ": ");
            return false;
        }
        start = end + 1;
    }
    if (!seen_process) {
        error = "cut short: no process line";
        return false;
    }
    // A file cut exactly between two lines still ends with a newline; it is the count on the
    // process line that shows the loss, as in "cut short: 12 lock lines of 40".
    if (locks != 0 && record.locks.size() != locks) {
        error = "cut short: " + std::to_string(record.locks.size()) + " lock lines of " + std::to_string(locks);
        return false;
    }
    return true;
}

profile_reading read_profile(const std::string &path)
{
    profile_reading reading;
    reading.record.path = path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reading.error = path + ": " + error_text(errno);
        return reading;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        reading.error = path + ": cannot be read";
        return reading;
    }
    if (!parse_profile(text.str(), reading.record, reading.error)) {
        reading.error = path + ": " + reading.error;
    }
    return reading;
}

profile_folder_reading read_profiles(const std::string &folder)
{
    profile_folder_reading reading;
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr) {
        reading.errors.push_back(folder + ": " + error_text(errno));
        return reading;
    }
    std::vector<std::pair<long, std::string>> found;
    // The listing is this call's own, so readdir is safe on it (and
    // readdir_r is deprecated).
    // cppcheck-suppress readdirCalled
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while (const dirent *entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        long pid = 0;
        // number_of must use up the rest of the name, so profile.12 is taken and profile.12.old is
        // not.
        if (name.starts_with("profile.") && number_of(name.substr(std::strlen("profile.")), pid)) {
            found.emplace_back(pid, folder + "/" + std::string(name));
        }
    }
    closedir(listing);
    // The pids sort as numbers, so profile.9 comes before profile.10, which a sort of the names
    // would turn round.
    std::sort(found.begin(), found.end());
    for (const auto &[pid, path] : found) {
        profile_reading one = read_profile(path);
        if (one.error.empty()) {
            reading.records.push_back(std::move(one.record));
        } else {
            reading.errors.push_back(std::move(one.error));
        }
    }
    return reading;
}
