// The program: one thread swaps the pair while another sums it, and the sum is
// always 102 because the reader never sees the pair half exchanged.

#include "src/ModuleA/apple/include/apple.hpp"
#include "src/lib/report.hpp"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void *swapapple(void *x)
{
    swapvec(static_cast<number *>(x));
    return nullptr;
}

// On a terminal the sum line is written here, on ThreadB, and the errno of a
// failed write is this thread's own: its cause goes back to main as the
// thread's result, an error number in place of a pointer.
void *addapple(void *x)
{
    const int sum = addvec(static_cast<number *>(x));
    const std::intptr_t error = writeerror(std::printf("sum = %d\n", sum));
    return reinterpret_cast<void *>(error); // NOLINT(performance-no-int-to-ptr): never dereferenced
}

bool startthread(pthread_t *thread, void *(*routine)(void *), number *num)
{
    return checkcall("pthread_create", pthread_create(thread, nullptr, routine, num));
}

// Returns the error number that the thread handed back, 0 for none. A thread
// whose join failed may still be using the record on main's stack, so main
// must not return: the process ends here, dropping buffered output.
int jointhread(pthread_t thread)
{
    void *result = nullptr;
    checkorexit("pthread_join", pthread_join(thread, &result));
    return static_cast<int>(reinterpret_cast<std::intptr_t>(result));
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
    const int sumerror = jointhread(ThreadB);

    // Both threads have ended, so the pair is read without the lock.
    const int pairerror = writeerror(std::printf("x = %d,y = %d\n", apple.x, apple.y));
    // The sum line was written first, so its failure is the one to report.
    return finishoutput(sumerror != 0 ? sumerror : pairerror) ? EXIT_SUCCESS : EXIT_FAILURE;
}
