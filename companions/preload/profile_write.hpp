#pragma once

// The profile file: its text from every thread's table as they stand, and
// the one file a process writes as it exits. Built, as the whole library
// is, without the C++ runtime: the memory comes from malloc.

#include <cstddef>

// Text that grows as it is written, in memory from malloc.
class text_buffer {
public:
    text_buffer() = default;
    text_buffer(const text_buffer &) = delete;
    text_buffer &operator=(const text_buffer &) = delete;
    ~text_buffer();

    // Adds text as printf formats it; false, and the text kept as it was,
    // when no memory could be had for it.
    [[gnu::format(printf, 2, 3)]] bool add(const char *format, ...);

    const char *data() const { return text_ != nullptr ? text_ : ""; }
    std::size_t size() const { return size_; }

private:
    char *text_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

// The text of the file, as it would be written now; false when no memory
// could be had for it.
bool profile_text(text_buffer &into);

// Writes the text to <folder>/profile.<pid>, a file that must not exist yet.
// On failure, one line on stderr naming the file and the error; false.
bool write_profile(const char *folder);
