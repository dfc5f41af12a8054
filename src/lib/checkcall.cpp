#include "checkcall.hpp"

#include <cstdio>
#include <cstring>

bool checkcall(const char *call, int error)
{
    if (error == 0) {
        return true;
    }
    // The GNU strerror_r is safe from any thread; it may return a static
    // string rather than fill the buffer.
    char buffer[128];
    const char *text = strerror_r(error, buffer, sizeof buffer);
    // stderr is unbuffered, and one fprintf gives one write: the line stays whole.
    std::fprintf(stderr, "apple: %s: %s\n", call, text);
    return false;
}
