#pragma once

// The readers' meeting point: the main thread posts a case, the readers that
// it names read through its window and reply, and the main thread collects
// the replies, until it tells every reader to quit.

#include "companions/crossover/measure/schedule.hpp"
#include "companions/crossover/measure/thread_safety.hpp"
#include "companions/crossover/records.hpp"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The most reader threads a pool serves, and writer threads.
constexpr std::size_t max_readers = 255;
constexpr std::size_t max_writers = 64;

// One window's case, as every reader sees it.
struct sweep_case {
    std::size_t kind = 0; // into measured_kinds; its size for the bare loop
    std::size_t size = 0; // 0 the pair, or one past its set in run_kinds::sized
    std::uint64_t turns = 0;
    std::uint64_t between_turns = 0; // spun after each read, outside the hold
    long readers = 0;
    long writes = 0;    // a second, by the writers together; 0 for none
    long writers = 1;   // that share the writes, each on its own plan
    window_times times; // set by post
};

// A pthread mutex as the thread-safety analysis knows it; every call checked.
// Like the condition below, made once a run and never destroyed: the run's
// end frees both, and a destroy could only turn a finished sweep into a
// failure.
class CAPABILITY("mutex") pool_mutex {
public:
    pool_mutex();
    ~pool_mutex() = default;
    pool_mutex(const pool_mutex &) = delete;
    pool_mutex &operator=(const pool_mutex &) = delete;
    pool_mutex(pool_mutex &&) = delete;
    pool_mutex &operator=(pool_mutex &&) = delete;
    void lock() ACQUIRE();
    void unlock() RELEASE();
    pthread_mutex_t *native() { return &mutex; }

private:
    pthread_mutex_t mutex{};
};

// A hold of a pool_mutex for as long as the scope lasts.
class SCOPED_CAPABILITY held_lock {
public:
    explicit held_lock(pool_mutex &mutex) ACQUIRE(mutex) : held(mutex) { held.lock(); }
    ~held_lock() RELEASE() { held.unlock(); }
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;
    held_lock(held_lock &&) = delete;
    held_lock &operator=(held_lock &&) = delete;

private:
    pool_mutex &held;
};

// A pthread condition variable, waited on under a pool_mutex.
class pool_condition {
public:
    pool_condition();
    ~pool_condition() = default;
    pool_condition(const pool_condition &) = delete;
    pool_condition &operator=(const pool_condition &) = delete;
    pool_condition(pool_condition &&) = delete;
    pool_condition &operator=(pool_condition &&) = delete;
    void wait(pool_mutex &mutex) REQUIRES(mutex);
    void signal();
    void broadcast();

private:
    pthread_cond_t condition{};
};

// What the readers of one case replied.
struct reader_replies {
    std::vector<reader_window> readers;
    writer_window writer; // every writer's, together
    double bare = 0;      // reads a second of the bare loop
};

class reader_pool {
public:
    // The main thread's verbs. post hands the readers a case whose window
    // opens a lead from now, and returns it with its times set.
    sweep_case post(const sweep_case &given, std::int64_t window_ns);
    // Waits for every reader of the case posted last, and for the writers
    // where it writes: their shares, the median, 99th percentile and
    // longest of every writer's waits together, and the bare loop's reads a
    // second when the case was the bare loop.
    reader_replies collect(const sweep_case &work);
    void quit();

    // The readers' verbs. take waits for a case newer than *seen; false once
    // the pool is told to quit.
    bool take(unsigned *seen, sweep_case *work);
    void reply(std::size_t index, const reader_window &mine);
    void reply_bare(double reads_per_second);
    // A writer's share, and its waits, added to the other writers'.
    void reply_writer(const writer_window &mine, const std::vector<std::int64_t> &waits);
    // A reader past its window's end, and whether the readers all are.
    void pass() { passed.fetch_add(1); }
    [[nodiscard]] bool all_passed(long readers) const { return passed.load() >= readers; }

private:
    pool_mutex mutex;
    pool_condition next;     // a new case, or the end
    pool_condition finished; // every reader's reply is in
    unsigned generation GUARDED_BY(mutex) = 0;
    sweep_case current GUARDED_BY(mutex);
    bool quitting GUARDED_BY(mutex) = false;
    long done GUARDED_BY(mutex) = 0;
    std::array<reader_window, max_readers> result GUARDED_BY(mutex){};
    double bare_rate GUARDED_BY(mutex) = 0;                  // reads a second of the bare loop
    writer_window writer_result GUARDED_BY(mutex);           // the writers' so far
    std::vector<std::int64_t> writerwaits GUARDED_BY(mutex); // every writer's waits of the window, ns
    std::atomic<long> passed{0};                             // readers past the window's end
};
