#pragma once

// The floor of each pair operation: the same lock calls and the same work,
// written inline, with nothing else.

#include "src/ModuleA/apple/include/apple.hpp"

#include <pthread.h>

inline int add_floor(number *num)
{
    pthread_rwlock_rdlock(&num->rwLock);
    const int sum = num->x + num->y;
    pthread_rwlock_unlock(&num->rwLock);
    return sum;
}

inline void swap_floor(number *num)
{
    pthread_rwlock_wrlock(&num->rwLock);
    const int temp = num->x;
    num->x = num->y;
    num->y = temp;
    pthread_rwlock_unlock(&num->rwLock);
}
