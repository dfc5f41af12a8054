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

    // Adds length bytes of more; false, and the text kept as it was, when
    // no memory could be had for them.
    bool append(const char *more, std::size_t length);

    [[nodiscard]] const char *data() const { return text_ != nullptr ? text_ : ""; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    // Room for more bytes past the text; false when none could be had.
    bool make_room(std::size_t more);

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
