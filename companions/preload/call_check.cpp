// The library's own calls, checked without stdio: stdio takes locks of its
// own, and a message may come from inside any of the program's calls.

#include "companions/preload/call_check.hpp"

#include <unistd.h>

#include <cstring>

namespace {

// Writes the pieces one after the other into one buffer, then the buffer to
// stderr in one write, so that two threads' lines do not mix.
void write_line(const char *const *pieces, int count) noexcept
{
    char line[512];
    std::size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t length = std::strlen(pieces[i]);
        const std::size_t room = sizeof(line) - 1 - used;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(line + used, pieces[i], taken);
        used += taken;
    }
    line[used++] = '\n';
    // Nothing is left to tell if stderr itself fails.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, used);
}

} // namespace

bool checked_call(const char *call, int error) noexcept
{
    if (error == 0) [[likely]] {
        return true;
    }
    const char *text = strerrordesc_np(error);
    const char *pieces[] = {"librwkind: ", call, ": ", text != nullptr ? text : "unknown error"};
    write_line(pieces, 4);
    return false;
}

void say_and_exit(const char *line, int status) noexcept
{
    const char *pieces[] = {line};
    write_line(pieces, 1);
    _exit(status);
}
