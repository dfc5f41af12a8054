#include "checkcall.hpp"

#include <array>
#include <cstdio>
#include <cstring>

void reportcall(const char *call, int error)
{
    // The GNU strerror_r is safe from any thread; it may return a static
    // string rather than fill the buffer.
    std::array<char, 128> buffer{};
    const char *text = strerror_r(error, buffer.data(), buffer.size());
    // stderr is unbuffered, and one fprintf gives one write: the line stays
    // whole. If stderr itself fails there is nowhere left to say so.
    static_cast<void>(std::fprintf(stderr, "apple: %s: %s\n", call, text));
}
