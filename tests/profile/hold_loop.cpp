// A tight loop of read holds, for the profile's cost: THREADS threads each
// take HOLDS read holds of one lock (or, with "own", of a lock each) and
// release them at once. Prints the holds a second over all the threads.

#include "src/lib/report.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct alignas(64) padded_lock {
    pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
};

void read_loop(pthread_rwlock_t *lock, long holds)
{
    for (long index = 0; index < holds; ++index) {
        lockordie("pthread_rwlock_rdlock", pthread_rwlock_rdlock(lock));
        lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(lock));
    }
}

} // namespace

int main(int argc, char **argv)
{
    setreporting("hold_loop", nullptr);
    if (argc < 3) {
        static_cast<void>(std::fputs("usage: hold_loop THREADS HOLDS [own]\n", stderr));
        return 2;
    }
    const long thread_count = std::strtol(argv[1], nullptr, 10);
    const long holds = std::strtol(argv[2], nullptr, 10);
    const bool own = argc > 3 && std::strcmp(argv[3], "own") == 0;
    std::vector<padded_lock> locks(static_cast<std::size_t>(thread_count));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (long index = 0; index < thread_count; ++index) {
        pthread_rwlock_t *lock = &locks[own ? static_cast<std::size_t>(index) : 0].lock;
        threads.emplace_back(read_loop, lock, holds);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.0f holds/s\n", static_cast<double>(holds * thread_count) / seconds.count());
    return 0;
}
