/* A thread that takes a second read hold while it holds one, and a writer
 * that asks for the write hold in between, in every interleaving. Built with
 * -DWRITERFIRST, new read holds wait behind a waiting writer, as the
 * writer-first lock makes them; without it they wait only for a writer that
 * holds the lock, as apple's reader-first lock does. */

int x = 12;
int y = 90;

byte readers = 0;
bool writing = false;
byte waiting = 0; /* writers that have asked and not yet got in */

#ifdef WRITERFIRST
#define rdlock atomic { !writing && waiting == 0 -> readers++ }
#else
#define rdlock atomic { !writing -> readers++ }
#endif
#define rdunlock readers--
#define wrlock   waiting++; atomic { !writing && readers == 0 -> waiting--; writing = true }
#define wrunlock writing = false

proctype Reader()
{
    int sum;
    rdlock;
    rdlock; /* the second hold, as a function called under the first takes it */
    sum = x + y;
    rdunlock;
    rdunlock;
    assert(sum == 102)
}

proctype Writer()
{
    int temp;
    wrlock;
    temp = x;
    x = y;
    y = temp;
    wrunlock
}

/* Both threads end, and the pair is exchanged: an interleaving in which
 * they block each other for ever is spin's invalid end state. */
init
{
    run Reader();
    run Writer();
    _nr_pr == 1;
    assert(x == 90 && y == 12)
}
