#pragma once

#include <pthread.h>

// A pair of integers that several threads share, with the lock that guards it.
// The owner sets x and y and initialises rwLock before any other thread can
// reach the record; after that only addvec and swapvec touch the pair.
struct number {
    int x;
    int y;
    pthread_rwlock_t rwLock; // guards x and y: read under a shared hold, written under the exclusive hold
};

// Returns x + y as read under one shared hold, wrapping as 32-bit addition does.
int addvec(number *num);

// Exchanges x and y under one exclusive hold.
void swapvec(number *num);
