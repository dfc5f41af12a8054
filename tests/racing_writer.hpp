#pragma once

// Readers and writers at once, for the tests that check every read whole
// under a racing writer: the threads and their bounds are here, what a read
// is and what it must see are each test's own.

#include "locks/marks.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

// How many readers, and how long they read: bounded in time as well as in
// reads, so that a loaded machine ends the race too.
struct race_bounds {
    int readers = 3;
    int writers = 1;
    long most_reads = 100'000;
    std::chrono::milliseconds time{1'000};
};

// What the race made, once every thread ended.
struct race_counts {
    long reads = 0;
    long writes = 0;
};

// One reader's marks in the order it read them: it counts those torn and
// those older than the last whole one.
struct mark_watch {
    std::atomic<long> *torn;
    std::atomic<long> *older;
    int last;

    void see(int mark)
    {
        if (mark == torn_mark) {
            ++*torn;
        } else if (mark < last) {
            ++*older;
        } else {
            last = mark;
        }
    }
};

// Calls write() on each writer's thread, over and over, until every reader
// is done; each reader, on its own thread, runs reading(more), making one
// read each time more() is true. The reads begin once the writer has
// written, and end at the bounds.
template <class write_type, class reading_type>
race_counts race_with_writer(const race_bounds &bounds, write_type write, reading_type reading)
{
    const auto until = std::chrono::steady_clock::now() + bounds.time;
    std::atomic<int> running{bounds.readers};
    std::atomic<long> reads{0};
    std::atomic<long> writes{0};
    std::vector<std::thread> writers;
    writers.reserve(static_cast<std::size_t>(bounds.writers));
    for (int w = 0; w < bounds.writers; ++w) {
        writers.emplace_back([&] {
            while (running.load() > 0) {
                write();
                writes.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(bounds.readers));
    for (int r = 0; r < bounds.readers; ++r) {
        threads.emplace_back([&] {
            long made = 0;
            bool begun = false;
            reading([&] {
                if (!begun) {
                    while (writes.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) {
                        std::this_thread::yield();
                    }
                    begun = true;
                }
                if (made == bounds.most_reads || std::chrono::steady_clock::now() >= until) {
                    return false;
                }
                ++made;
                return true;
            });
            reads += made;
            --running;
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (auto &writer : writers) {
        writer.join();
    }
    return {reads.load(), writes.load()};
}
