/*
 * Exchanges two integers in place, taking no lock itself.
 */
#include "src/lib/swap.hpp"

void swap(int *x, int *y)
{
    // Saved first, because the next store overwrites *x.
    const int temp = *x;
    *x = *y;
    *y = temp;
}
