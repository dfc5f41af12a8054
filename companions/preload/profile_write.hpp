#pragma once

// The profile file: its text from every thread's table as they stand, and
// the one file a process writes as it exits.

#include <string>

// The text of the file, as it would be written now.
[[gnu::visibility("hidden")]] std::string profile_text();

// Writes the text to <folder>/profile.<pid>, a file that must not exist yet.
// On failure, one line on stderr naming the file and the error; false.
[[gnu::visibility("hidden")]] bool write_profile(const char *folder);
