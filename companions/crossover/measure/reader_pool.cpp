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
    work.times = windowafter(monotonicns(), windowns);
    current = work;
    result = {};
    writerresult = {};
    writerwaits.clear();
    done = 0;
    passed.store(0);
    ++generation;
    next.broadcast();
    return work;
}

Replies Readerpool::collect(const Case &work)
{
    const Heldlock hold(mutex);
    while (done < work.readers + (work.writes > 0 ? work.writers : 0)) {
        finished.wait(mutex);
    }
    // The waits of every writer of the window, as one list.
    const waitsummary summary = summarisewaits(std::span(writerwaits));
    const auto ns = [](double us) { return static_cast<std::int64_t>(std::llround(us * 1'000)); };
    writerresult.medianns = ns(summary.medianus);
    writerresult.p99ns = ns(summary.p99us);
    writerresult.longestns = ns(summary.longestus);
    // The analysis pools every window's waits, so they go with it.
    writerresult.waits = writerwaits;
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
    while (generation == *seen && !quitting) {
        next.wait(mutex);
    }
    *seen = generation;
    *work = current;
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

void Readerpool::replywriter(const writerwindow &mine, const std::vector<std::int64_t> &waits)
{
    const Heldlock hold(mutex);
    writerresult.planned += mine.planned;
    writerresult.done += mine.done;
    writerresult.peakwaiting = std::max(writerresult.peakwaiting, mine.peakwaiting);
    writerresult.cpuns += mine.cpuns;
    writerresult.wait_ns = writerresult.wait_ns == unknown_wait || mine.wait_ns == unknown_wait
                               ? unknown_wait
                               : writerresult.wait_ns + mine.wait_ns;
    writerwaits.insert(writerwaits.end(), waits.begin(), waits.end());
    ++done;
    finished.signal();
}
