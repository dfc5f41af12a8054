/* The run of the program, every interleaving of it. Each process stands for
 * one thread, and each statement for one step that another thread can come
 * between: a load or a store of the pair, or taking or letting go of a hold.
 * Built with -DNOHOLDS, the same run has no lock at all. */

int x = 12;
int y = 90;
int sum;

/* rwLock: shared holds admit each other, the exclusive hold admits nothing. */
byte readers = 0;
bool writing = false;

#ifdef NOHOLDS
#define rdlock   skip
#define wrlock   skip
#define rdunlock skip
#define wrunlock skip
#else
#define rdlock   atomic { !writing -> readers++ }
#define wrlock   atomic { !writing && readers == 0 -> writing = true }
#define rdunlock readers--
#define wrunlock writing = false
#endif

/* swapapple: swapvec, which calls swap: temp, then x, then y. */
proctype ThreadA()
{
    int temp;
    wrlock;
    temp = x;
    x = y;
    y = temp;
    wrunlock
}

/* addapple: addvec reads x, then y, in one shared hold; then the sum line. */
proctype ThreadB()
{
    int first;
    int second;
    rdlock;
    first = x;
    second = y;
    rdunlock;
    sum = first + second;
    printf("sum = %d\n", sum);
    assert(sum == 102)
}

/* main: starts ThreadA, then ThreadB, waits until both have ended, then the pair. */
init
{
    run ThreadA();
    run ThreadB();
    _nr_pr == 1;
    printf("x = %d,y = %d\n", x, y);
    assert(x == 90 && y == 12)
}
