// Finds the C library's calls behind the wrappers: every thread that finds
// them before they are published stores the same pointers.

#include "companions/preload/real_calls.hpp"

#include "companions/preload/call_check.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

constinit real_rwlock_calls found_calls{};
constinit std::atomic<bool> calls_found{false};

namespace {

// The next definition of name after this library's: the C library's.
template <class function_type> void find_call(real_call<function_type> *call, const char *name) noexcept
{
    void *address = dlsym(RTLD_NEXT, name);
    if (address == nullptr) {
        checked_call(name, ENOSYS);
    }
    // A function pointer from dlsym's object pointer: POSIX's way.
    call->store(reinterpret_cast<function_type *>(address), std::memory_order_relaxed);
}

} // namespace

void find_real_calls() noexcept
{
    real_rwlock_calls &calls = found_calls;
    find_call(&calls.init, "pthread_rwlock_init");
    find_call(&calls.destroy, "pthread_rwlock_destroy");
    find_call(&calls.rdlock, "pthread_rwlock_rdlock");
    find_call(&calls.tryrdlock, "pthread_rwlock_tryrdlock");
    find_call(&calls.timedrdlock, "pthread_rwlock_timedrdlock");
    find_call(&calls.clockrdlock, "pthread_rwlock_clockrdlock");
    find_call(&calls.wrlock, "pthread_rwlock_wrlock");
    find_call(&calls.trywrlock, "pthread_rwlock_trywrlock");
    find_call(&calls.timedwrlock, "pthread_rwlock_timedwrlock");
    find_call(&calls.clockwrlock, "pthread_rwlock_clockwrlock");
    find_call(&calls.unlock, "pthread_rwlock_unlock");
#if RWKIND_TIME64_NAMES
    find_call(&calls.timedrdlock64, "__pthread_rwlock_timedrdlock64");
    find_call(&calls.clockrdlock64, "__pthread_rwlock_clockrdlock64");
    find_call(&calls.timedwrlock64, "__pthread_rwlock_timedwrlock64");
    find_call(&calls.clockwrlock64, "__pthread_rwlock_clockwrlock64");
#endif
    // Threads that race here store the same values; the flag publishes them.
    calls_found.store(true, std::memory_order_release);
}

namespace {

// Found as the library loads, when no call came earlier.
[[gnu::constructor]] void find_at_load() noexcept
{
    static_cast<void>(real());
}

} // namespace

namespace {

// The real clocked ask of either side, on the deadline as glibc keeps it.
int real_clock_ask(pthread_rwlock_t *lock, const ask_deadline &deadline, bool read) noexcept
{
#if RWKIND_TIME64_NAMES
    const time64_spec at = deadline.at;
    return got(read ? real().clockrdlock64 : real().clockwrlock64)(lock, deadline.clock, &at);
#else
    const timespec at{.tv_sec = deadline.at.tv_sec, .tv_nsec = deadline.at.tv_nsec};
    return got(read ? real().clockrdlock : real().clockwrlock)(lock, deadline.clock, &at);
#endif
}

} // namespace

int real_clock_read(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    return real_clock_ask(lock, deadline, true);
}

int real_clock_write(pthread_rwlock_t *lock, const ask_deadline &deadline) noexcept
{
    return real_clock_ask(lock, deadline, false);
}
