// The library's own calls, checked without stdio: stdio takes locks of its
// own, and a message may come from inside any of the program's calls.

#include "companions/preload/call_check.hpp"

#include <unistd.h>

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

// Writes the pieces one after the other into one buffer, then the buffer to
// stderr in one write, so that two threads' lines do not mix.
void write_line(std::initializer_list<const char *> pieces) noexcept
{
    std::array<char, 512> line{};
    std::size_t used = 0;
    for (const char *piece : pieces) {
        const std::size_t length = std::strlen(piece);
        const std::size_t room = line.size() - 1 - used;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(line.data() + used, piece, taken);
        used += taken;
    }
    line.at(used++) = '\n';
    // Nothing is left to tell if stderr itself fails.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), used);
}

} // namespace

bool checked_call(const char *call, int error) noexcept
{
    if (error == 0) [[likely]] {
        return true;
    }
    const char *text = strerrordesc_np(error);
    write_line({"librwkind: ", call, ": ", text != nullptr ? text : "unknown error"});
    return false;
}

void say_and_exit(const char *line, int status) noexcept
{
    write_line({line});
    _exit(status);
}
