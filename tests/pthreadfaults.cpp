// Preloaded into the program by the tests: APPLE_FAULT=<call>:<n> makes the
// n-th call of <call> fail, without doing anything, with the error that the
// call can really return. Every other call goes through to the C library.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// True when this call of `call` is the one APPLE_FAULT names.
bool failnow(const char *call, std::atomic<int> *calls)
{
    // Only the main thread starts and joins threads, and nothing sets the environment.
    const char *fault = std::getenv("APPLE_FAULT"); // NOLINT(concurrency-mt-unsafe)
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
    return real<int(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create")(thread, attr,
                                                                                                       routine, arg);
}

int pthread_join(pthread_t thread, void **result)
{
    if (failnow("pthread_join", &joins)) {
        return EINVAL;
    }
    return real<int(pthread_t, void **)>("pthread_join")(thread, result);
}

} // extern "C"
