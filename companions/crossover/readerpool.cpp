/*
 * Hands cases from one coordinating thread to waiting threads and brings their results back, under
 * one mutex. A generation number marks each case, so a thread that missed some takes only the
 * latest. Each post must be collected before the next, since posting clears the replies.
 */
#include "companions/crossover/readerpool.hpp"

#include "companions/crossover/decisions.hpp"
#include "locks/clock.hpp"
#include "src/lib/report.hpp"

#include <cstdint>

Poolmutex::Poolmutex()
{
    callorexit("pthread_mutex_init", pthread_mutex_init(&mutex, nullptr));
}

void Poolmutex::lock()
{
    callorexit("pthread_mutex_lock", pthread_mutex_lock(&mutex));
}

void Poolmutex::unlock()
{
    callorexit("pthread_mutex_unlock", pthread_mutex_unlock(&mutex));
}

Poolcondition::Poolcondition()
{
    callorexit("pthread_cond_init", pthread_cond_init(&condition, nullptr));
}

void Poolcondition::wait(Poolmutex &mutex)
{
    callorexit("pthread_cond_wait", pthread_cond_wait(&condition, mutex.native()));
}

void Poolcondition::signal()
{
    callorexit("pthread_cond_signal", pthread_cond_signal(&condition));
}

void Poolcondition::broadcast()
{
    callorexit("pthread_cond_broadcast", pthread_cond_broadcast(&condition));
}

Case Readerpool::post(const Case &given, std::int64_t windowns)
{
    Case work = given;
    const Heldlock hold(mutex);
    // The clock is read with the mutex held, so waiting for it takes nothing from the window's
    // lead.
    work.times = windowafter(monotonicns(), windowns);
    current = work;
    result = {};
    writerresult = {};
    done = 0;
    passed.store(0);
    ++generation;
    next.broadcast();
    return work;
}

Replies Readerpool::collect(const Case &work)
{
    const Heldlock hold(mutex);
    // Four readers and a writer owe five replies; the loop also absorbs early wakes.
    while (done < work.readers + (work.writes > 0 ? 1 : 0)) {
        finished.wait(mutex);
    }
    return {.readers = {result.begin(), result.begin() + work.readers}, .writer = writerresult, .bare = barerate};
}

void Readerpool::quit()
{
    const Heldlock hold(mutex);
    quitting = true;
    next.broadcast();
}

bool Readerpool::take(unsigned *seen, Case *work)
{
    const Heldlock hold(mutex);
    // A case posted before this thread waits is not lost: its generation already differs from
    // *seen.
    while (generation == *seen && !quitting) {
        next.wait(mutex);
    }
    *seen = generation;
    *work = current;
    // Quitting wins even over a case not yet taken.
    return !quitting;
}

void Readerpool::reply(std::size_t index, const readerwindow &mine)
{
    const Heldlock hold(mutex);
    result[index] = mine;
    ++done;
    finished.signal();
}

void Readerpool::replybare(double readspersecond)
{
    const Heldlock hold(mutex);
    barerate = readspersecond;
    ++done;
    finished.signal();
}

void Readerpool::replywriter(const writerwindow &mine)
{
    const Heldlock hold(mutex);
    writerresult = mine;
    // Counts towards the same total as the readers' replies, so collect returns only once the
    // writer's result is stored.
    ++done;
    finished.signal();
}
