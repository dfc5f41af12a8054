// Preloaded into the program by the tests. It passes every call through to the
// C library, and on demand:
//   APPLE_FAULT=<call>:<n>  makes the n-th call of <call> fail, without doing
//                           anything, with an error that the call can really return;
//   APPLE_REPAIR_STDOUT=<fd>  makes stdout line-buffered from the start, as on
//                           a terminal, so the sum line is written at once on
//                           its thread; after the last join, fd 1 becomes <fd>,
//                           so that only main's own write can succeed.
// When the process ends normally with a thread that was started and never
// joined, it says so on stderr.

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only the main thread starts and joins threads, and nothing sets the environment.
const char *setting(const char *name)
{
    return std::getenv(name); // NOLINT(concurrency-mt-unsafe)
}

// True when this call of `call` is the one APPLE_FAULT names.
bool failnow(const char *call, std::atomic<int> *calls)
{
    const char *fault = setting("APPLE_FAULT");
    const std::size_t length = std::strlen(call);
    const int count = ++*calls;
    if (fault == nullptr || std::strncmp(fault, call, length) != 0 || fault[length] != ':') {
        return false;
    }
    return std::strtol(fault + length + 1, nullptr, 10) == count;
}

template <class Function> Function *real(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

std::atomic<int> inits{0};
std::atomic<int> creates{0};
std::atomic<int> joins{0};
std::atomic<int> started{0};
std::atomic<int> joined{0};

[[gnu::constructor]] void linebuffer()
{
    if (setting("APPLE_REPAIR_STDOUT") != nullptr) {
        static_cast<void>(std::setvbuf(stdout, nullptr, _IOLBF, 0));
    }
}

void repairstdout()
{
    const char *fd = setting("APPLE_REPAIR_STDOUT");
    if (fd != nullptr && joined == started) {
        static_cast<void>(dup2(static_cast<int>(std::strtol(fd, nullptr, 10)), STDOUT_FILENO));
    }
}

// Runs when main returns or exit is called, not on _Exit or a signal.
[[gnu::destructor]] void checkjoined()
{
    if (joined != started) {
        static_cast<void>(
            std::fprintf(stderr, "pthreadfaults: %d threads started, %d joined\n", started.load(), joined.load()));
    }
}

} // namespace

extern "C" {

int pthread_rwlock_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attr) noexcept
{
    if (failnow("pthread_rwlock_init", &inits)) {
        return ENOMEM;
    }
    return real<int(pthread_rwlock_t *, const pthread_rwlockattr_t *)>("pthread_rwlock_init")(lock, attr);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) noexcept
{
    if (failnow("pthread_create", &creates)) {
        return EAGAIN;
    }
    const int error = real<int(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create")(
        thread, attr, routine, arg);
    started += error == 0 ? 1 : 0;
    return error;
}

int pthread_join(pthread_t thread, void **result)
{
    if (failnow("pthread_join", &joins)) {
        return EINVAL;
    }
    const int error = real<int(pthread_t, void **)>("pthread_join")(thread, result);
    joined += error == 0 ? 1 : 0;
    repairstdout();
    return error;
}

} // extern "C"
