#include "report.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

void reporterror(const char *what, int error)
{
    // The GNU strerror_r is safe from any thread; it may return a static
    // string rather than fill the buffer.
    std::array<char, 128> buffer{};
    const char *text = strerror_r(error, buffer.data(), buffer.size());
    // stderr is unbuffered, and one fprintf gives one write: the line stays
    // whole. If stderr itself fails there is nowhere left to say so.
    static_cast<void>(std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, text));
}

int writeerror(int printed)
{
    return printed < 0 ? errno : 0;
}

bool finishoutput(int earlier)
{
    // Write errors on a fully buffered stream show only here, so flush while
    // the exit status can still say so.
    int error = earlier;
    if (std::fflush(stdout) != 0 && error == 0) {
        error = errno;
    }
    // A failed write whose cause was not handed in still leaves the stream's
    // error flag behind.
    if (error == 0 && std::ferror(stdout) != 0) {
        error = EIO;
    }
    if (error == 0) {
        return true;
    }
    reporterror("standard output", error);
    return false;
}
