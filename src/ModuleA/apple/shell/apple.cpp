#include "src/ModuleA/apple/include/apple.hpp"

#include "src/lib/report.hpp"
#include "src/lib/swap.hpp"
#include "src/lib/wrappedsum.hpp"

// Neither operation can report a failure: a failed lock or unlock ends the
// process (lockordie).

int addvec(number *num)
{
    // Shared hold: both integers are read within it, so a reader sees the pair
    // wholly before or wholly after an exchange. Only the sum is computed here.
    lockordie("pthread_rwlock_rdlock", pthread_rwlock_rdlock(&num->rwLock));
    const int sum = wrappedsum(num->x, num->y);
    lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(&num->rwLock));
    return sum;
}

void swapvec(number *num)
{
    // Exclusive hold: between swap's two stores the pair is half exchanged, so
    // no reader or writer may run. Nothing but the exchange happens inside it.
    lockordie("pthread_rwlock_wrlock", pthread_rwlock_wrlock(&num->rwLock));
    swap(&num->x, &num->y);
    lockordie("pthread_rwlock_unlock", pthread_rwlock_unlock(&num->rwLock));
}
