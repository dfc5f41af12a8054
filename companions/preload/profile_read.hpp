#pragma once

// The reader of the profile files the preload library writes, one a
// process: plain records of the process line and the lock lines. A file that
// cannot be read, or is not a whole profile, gives its error as text.

#include <cstdint>
#include <string>
#include <vector>

struct profile_process {
    long pid = 0;
    std::string kind;
    double seconds = 0;      // wall time from the library's load to the exit
    std::uint64_t holds = 0; // read and write holds, every lock's
    std::uint64_t threads = 0;
    std::uint64_t sample_every = 0;
};

struct profile_lock {
    std::uintptr_t at = 0; // 0 for the locks a thread had no room to keep apart
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::uint64_t failed_tries = 0;
    std::uint64_t read_waits = 0;
    std::uint64_t read_wait_ns = 0;
    std::uint64_t write_waits = 0;
    std::uint64_t write_wait_ns = 0;
    std::uint64_t read_hold_p50_ns = 0;
    std::uint64_t read_hold_p99_ns = 0;
    std::uint64_t write_hold_p50_ns = 0;
    std::uint64_t write_hold_p99_ns = 0;
    std::uint64_t between_p50_ns = 0;
    std::uint64_t between_p99_ns = 0;
    std::uint64_t most_readers = 0;
    std::uint64_t reader_threads = 0;
    std::uint64_t writer_threads = 0;
};

// One process's profile: its locks hottest first, as the file lists them.
struct profile_record {
    std::string path;
    profile_process process;
    std::vector<profile_lock> locks;
};

// A profile read, or why not: error is empty when record holds the file.
struct profile_reading {
    profile_record record;
    std::string error; // "<path>: <what is wrong>"
};

// Reads one profile file.
profile_reading read_profile(const std::string &path);

// Every profile.<pid> in a folder, by pid, and the errors of those that
// could not be read (or of the folder itself).
struct profile_folder_reading {
    std::vector<profile_record> records;
    std::vector<std::string> errors;
};

profile_folder_reading read_profiles(const std::string &folder);

// Reads a profile's text, as read_profile does a file's: true with record
// filled, or false with error set to what is wrong (without a path).
bool parse_profile(const std::string &text, profile_record &record, std::string &error);
