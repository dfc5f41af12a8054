// Preloaded after the preload library, so that its constructor runs before
// the library's own: lock calls that come before the library has set itself
// up, as from another library's constructor. A failed call ends the process
// with status 1, naming it.

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

pthread_rwlock_t early = PTHREAD_RWLOCK_INITIALIZER;

void expect_zero(const char *call, int result)
{
    if (result != 0) {
        for (const char *piece : {"early_caller: ", call, " failed\n"}) {
            // Nowhere is left to say that stderr failed.
            if (write(STDERR_FILENO, piece, std::strlen(piece)) < 0) {
                break;
            }
        }
        _exit(1);
    }
}

[[gnu::constructor]] void call_early()
{
    expect_zero("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&early));
    expect_zero("pthread_rwlock_unlock", pthread_rwlock_unlock(&early));
    timespec later{};
    clock_gettime(CLOCK_MONOTONIC, &later);
    ++later.tv_sec;
    expect_zero("pthread_rwlock_clockwrlock", pthread_rwlock_clockwrlock(&early, CLOCK_MONOTONIC, &later));
    expect_zero("pthread_rwlock_unlock", pthread_rwlock_unlock(&early));
    pthread_rwlock_t made;
    expect_zero("pthread_rwlock_init", pthread_rwlock_init(&made, nullptr));
    expect_zero("pthread_rwlock_tryrdlock", pthread_rwlock_tryrdlock(&made));
    expect_zero("pthread_rwlock_unlock", pthread_rwlock_unlock(&made));
    expect_zero("pthread_rwlock_destroy", pthread_rwlock_destroy(&made));
}

} // namespace
