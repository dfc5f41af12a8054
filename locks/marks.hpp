#pragma once

// The marks a write sets every word of a record to (record.hpp,
// seq_pair.hpp): apart from record.hpp, so that seq_pair.hpp, under the model
// checker too, takes them with no std::atomic beside its policy's.

#include <cstddef>
#include <limits>

// The mark a read gives when its words carry more than one write's mark: no
// write's mark, every one being 0 or more.
constexpr int torn_mark = -1;

// The mark of the write after mark, wrapping past the greatest int to 0.
constexpr int next_mark(int mark)
{
    return mark == std::numeric_limits<int>::max() ? 0 : mark + 1;
}

// The largest record a kind is set to at run time: 1 MiB.
constexpr long most_record_bytes = 1L << 20U;

// How a record of a size set at run time lies: whole ints, then a tail of
// the bytes past the last of them, each write's mark's low byte.
struct record_shape {
    std::size_t words = 2;
    std::size_t tail = 0; // 0 to sizeof(int) - 1
};

// The bytes a record of shape covers.
constexpr std::size_t shape_bytes(record_shape shape)
{
    return shape.words * sizeof(int) + shape.tail;
}

// The shape of a record of that many bytes, past the pair's 8.
constexpr record_shape shape_of(std::size_t bytes)
{
    return {.words = bytes / sizeof(int), .tail = bytes % sizeof(int)};
}

// What each byte of a record's tail carries for a mark: its low byte, which
// differs from one mark to the next.
constexpr unsigned char tail_mark(int mark)
{
    return static_cast<unsigned char>(static_cast<unsigned>(mark) & 0xffU);
}

// The mark that all count words carry, or torn_mark, where load(i) gives the
// i-th word. Loads every word whatever it finds, so that a read costs the
// same torn or whole.
template <class load_type> constexpr int mark_of_words(std::size_t count, load_type load)
{
    const int first = load(0);
    unsigned differ = 0;
    for (std::size_t i = 1; i < count; ++i) {
        differ |= static_cast<unsigned>(load(i) ^ first);
    }
    return differ == 0 ? first : torn_mark;
}

// mark_of_words over a record of shape, and each of its tail's bytes, where
// load_tail(i) gives the i-th, the words' mark's low byte.
template <class load_type, class load_tail_type>
constexpr int mark_of_record(record_shape shape, load_type load, load_tail_type load_tail)
{
    const int first = load(0);
    unsigned differ = 0;
    for (std::size_t i = 1; i < shape.words; ++i) {
        differ |= static_cast<unsigned>(load(i) ^ first);
    }
    for (std::size_t i = 0; i < shape.tail; ++i) {
        differ |= static_cast<unsigned>(load_tail(i) ^ tail_mark(first));
    }
    return differ == 0 ? first : torn_mark;
}
