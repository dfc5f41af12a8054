#pragma once

// racetally's progress line on a terminal: how far the race being run has
// come, drawn by main while it waits for the reader, and erased before an
// error line or a user's signal ends the run.

#include <pthread.h>

#include <atomic>

// Ends the progress line for the rest of the run: run before an error line,
// from whichever thread writes it, and from a signal handler.
void close_progress();

// On a terminal, lets a user's signal that stops the run erase the line
// first; anywhere else, nothing.
void erase_on_stop_signals();

// Waits for the reader, redrawing the progress line meanwhile on a terminal:
// the race's name and reads_done of its reads. A join that failed ends the
// process: the reader may still be using the race on main's stack.
void join_reader(pthread_t reading, const char *race_name, long reads, const std::atomic<long> &reads_done);
