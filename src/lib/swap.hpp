#pragma once

// Exchanges the integers at x and y through a temporary. The two stores are
// separate: a caller that shares the locations holds exclusion over the call.
void swap(int *x, int *y);
