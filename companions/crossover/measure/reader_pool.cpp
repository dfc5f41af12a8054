/*
 * Hands one case at a time from a coordinating thread to waiting readers and writers, and gathers
 * their replies, all under one mutex. post clears the last window's results and raises the
 * generation, which take compares with the caller's own last seen number. Each reply adds one to
 * done, and collect sleeps until that count covers the case. So collect must follow its post
 * before another post clears the results.
 */
#include "companions/crossover/measure/reader_pool.hpp"

#include "companions/crossover/measure/schedule.hpp"
#include "locks/clock.hpp"
#include "locks/locks.hpp"
#include "src/lib/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

pool_mutex::pool_mutex()
{
    checkorexit("pthread_mutex_init", pthread_mutex_init(&mutex, nullptr));
}

void pool_mutex::lock()
{
    checkorexit("pthread_mutex_lock", pthread_mutex_lock(&mutex));
}

void pool_mutex::unlock()
{
    checkorexit("pthread_mutex_unlock", pthread_mutex_unlock(&mutex));
}

pool_condition::pool_condition()
{
    checkorexit("pthread_cond_init", pthread_cond_init(&condition, nullptr));
}

void pool_condition::wait(pool_mutex &mutex)
{
    checkorexit("pthread_cond_wait", pthread_cond_wait(&condition, mutex.native()));
}

void pool_condition::signal()
{
    checkorexit("pthread_cond_signal", pthread_cond_signal(&condition));
}

void pool_condition::broadcast()
{
    checkorexit("pthread_cond_broadcast", pthread_cond_broadcast(&condition));
}

sweep_case reader_pool::post(const sweep_case &given, std::int64_t window_ns)
{
    sweep_case work = given;
    const held_lock hold(mutex);
    work.times = window_after(monotonic_ns(), window_ns);
    current = work;
    result = {};
    writer_result = {};
    writerwaits.clear();
    done = 0;
    // Reset before the broadcast, so no thread woken for this case counts passes left from the
    // window before.
    passed.store(0);
    ++generation;
    next.broadcast();
    return work;
}

reader_replies reader_pool::collect(const sweep_case &work)
{
    const held_lock hold(mutex);
    // With 3 readers and 2 writers this waits for 5 replies, or for 3 when writes is 0. Every
    // reply signals, so a wake-up may come early and the count is tested again.
    while (done < work.readers + (work.writes > 0 ? work.writers : 0)) {
        finished.wait(mutex);
    }
    // The waits of every writer of the window, as one list.
    const wait_summary summary = summarise_waits(std::span(writerwaits));
    // Microseconds to whole nanoseconds, rounded to the nearest: 0.25 becomes 250.
    const auto ns = [](double us) { return static_cast<std::int64_t>(std::llround(us * 1'000)); };
    writer_result.median_ns = ns(summary.median_us);
    writer_result.p99_ns = ns(summary.p99_us);
    writer_result.longest_ns = ns(summary.longest_us);
    // The analysis pools every window's waits, so they go with it.
    writer_result.waits = writerwaits;
    return {.readers = {result.begin(), result.begin() + work.readers}, .writer = writer_result, .bare = bare_rate};
}

void reader_pool::quit()
{
    const held_lock hold(mutex);
    quitting = true;
    next.broadcast();
}

bool reader_pool::take(unsigned *seen, sweep_case *work)
{
    const held_lock hold(mutex);
    // Testing the generation under the mutex means a case posted before this thread waits is not
    // missed.
    while (generation == *seen && !quitting) {
        next.wait(mutex);
    }
    *seen = generation;
    *work = current;
    return !quitting;
}

void reader_pool::reply(std::size_t index, const reader_window &mine)
{
    const held_lock hold(mutex);
    result[index] = mine;
    ++done;
    finished.signal();
}

void reader_pool::reply_bare(double reads_per_second)
{
    const held_lock hold(mutex);
    bare_rate = reads_per_second;
    ++done;
    finished.signal();
}

void reader_pool::reply_writer(const writer_window &mine, const std::vector<std::int64_t> &waits)
{
    const held_lock hold(mutex);
    writer_result.planned += mine.planned;
    writer_result.done += mine.done;
    writer_result.peak_waiting = std::max(writer_result.peak_waiting, mine.peak_waiting);
    writer_result.cpu_ns += mine.cpu_ns;
    // One writer's unknown wait makes the sum unknown, and it stays so whatever later writers add.
    writer_result.wait_ns = writer_result.wait_ns == unknown_wait || mine.wait_ns == unknown_wait
                                ? unknown_wait
                                : writer_result.wait_ns + mine.wait_ns;
    writerwaits.insert(writerwaits.end(), waits.begin(), waits.end());
    ++done;
    finished.signal();
}
