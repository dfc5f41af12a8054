// The program: one thread swaps the pair while another sums it, and the sum is
// always 102 because the reader never sees the pair half exchanged.

#include "apple.hpp"
#include "checkcall.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

void *swapapple(void *x)
{
    swapvec(static_cast<number *>(x));
    return nullptr;
}

void *addapple(void *x)
{
    const int sum = addvec(static_cast<number *>(x));
    std::printf("sum = %d\n", sum);
    return nullptr;
}

bool startthread(pthread_t *thread, void *(*routine)(void *), number *num)
{
    return checkcall("pthread_create", pthread_create(thread, nullptr, routine, num));
}

// A thread whose join failed may still be using the record on main's stack,
// so main must not return: end the process here, dropping buffered output.
void jointhread(pthread_t thread)
{
    if (!checkcall("pthread_join", pthread_join(thread, nullptr))) {
        std::_Exit(EXIT_FAILURE);
    }
}

// Write errors show only when the buffer is flushed, so flush while the exit
// status can still say so. An earlier failed write leaves its errno behind.
bool flushoutput()
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    checkcall("standard output", errno != 0 ? errno : EIO);
    return false;
}

} // namespace

int main()
{
    number apple{.x = 12, .y = 90, .rwLock = {}};
    if (!checkcall("pthread_rwlock_init", pthread_rwlock_init(&apple.rwLock, nullptr))) {
        return EXIT_FAILURE;
    }

    pthread_t ThreadA;
    if (!startthread(&ThreadA, swapapple, &apple)) {
        return EXIT_FAILURE;
    }
    pthread_t ThreadB;
    if (!startthread(&ThreadB, addapple, &apple)) {
        jointhread(ThreadA);
        return EXIT_FAILURE;
    }
    jointhread(ThreadA);
    jointhread(ThreadB);

    // Both threads have ended, so the pair is read without the lock.
    std::printf("x = %d,y = %d\n", apple.x, apple.y);
    return flushoutput() ? EXIT_SUCCESS : EXIT_FAILURE;
}
