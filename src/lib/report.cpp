#include "src/lib/report.hpp"

#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for any path the kernel hands back, and its end.
using pathbuffer = std::array<char, PATH_MAX>;
// Room for the text of any error number the C library knows.
constexpr std::size_t errortextroom = 128;
// Room for what stopwith formats; a longer one is cut.
constexpr std::size_t formattedroom = 256;

const char *fallbackname = "apple";
void (*beforereport)() = nullptr;

// The executed file's name from /proc, or null when it cannot be read whole:
// a path as long as the buffer may have been cut short.
const char *executedname(pathbuffer *buffer)
{
    const ssize_t length = readlink("/proc/self/exe", buffer->data(), buffer->size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer->size()) {
        return nullptr;
    }
    (*buffer)[static_cast<std::size_t>(length)] = '\0';
    const char *slash = std::strrchr(buffer->data(), '/');
    return slash != nullptr ? slash + 1 : buffer->data();
}

enum Reported { none, writing, written };
std::atomic<int> reported{none};

// Found once: by setreporting, before a companion's threads start, or else
// by the one thread that writes apple's error line. A plain static, with no
// guarded initialiser, which would bring in the C++ runtime.
const char *resolvedname = nullptr;

const char *findname()
{
    if (program_invocation_short_name[0] != '\0') {
        return program_invocation_short_name;
    }
    static pathbuffer buffer{};
    const char *name = executedname(&buffer);
    return name != nullptr ? name : fallbackname;
}

} // namespace

const char *programname()
{
    if (resolvedname == nullptr) {
        resolvedname = findname();
    }
    return resolvedname;
}

void setreporting(const char *fallback, void (*before)())
{
    fallbackname = fallback;
    beforereport = before;
    resolvedname = findname();
}

void reporterror(const char *what, int error)
{
    int expected = none;
    if (!reported.compare_exchange_strong(expected, writing)) {
        // Another failure is being written: wait until it is, as the caller
        // may end the process the moment this returns.
        while (reported.load() != written) {
            sched_yield();
        }
        return;
    }
    // The GNU strerror_r is safe from any thread; it may return a static
    // string rather than fill the buffer.
    std::array<char, errortextroom> buffer{};
    const char *text = strerror_r(error, buffer.data(), buffer.size());
    if (beforereport != nullptr) {
        beforereport();
    }
    // stderr is unbuffered, and one fprintf gives one write: the line stays
    // whole. If stderr itself fails there is nowhere left to say so.
    static_cast<void>(std::fprintf(stderr, "%s: %s: %s\n", programname(), what, text));
    reported.store(written);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): a C variadic, so that the compiler checks every format against its arguments
void stopwith(int error, const char *format, ...)
{
    std::array<char, formattedroom> what{};
    std::va_list arguments;
    va_start(arguments, format);
    static_cast<void>(std::vsnprintf(what.data(), what.size(), format, arguments));
    va_end(arguments);
    reporterror(what.data(), error);
    std::abort();
}

int writeerror(int printed)
{
    if (printed >= 0) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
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
    // On network and FUSE file systems a write can succeed and its failure
    // come only when the file is closed.
    if (std::fclose(stdout) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        return true;
    }
    reporterror("standard output", error);
    return false;
}
