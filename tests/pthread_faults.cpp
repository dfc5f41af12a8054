// Preloaded into a program by the tests. It passes every call through to the
// C library, and on demand:
//   APPLE_FAULT=<call>:<n>[,<call>:<n>...]  makes the n-th call of each <call>
//                           that the program's own code makes (not a
//                           library's inside itself) fail, without doing anything, with an error that
//                           the call can really return;
//                           printf among them: its n-th call writes nothing
//                           and fails with EIO, and the later ones work;
//   APPLE_REPAIR_STDOUT=<fd>  makes stdout line-buffered from the start, as on
//                           a terminal, so the sum line is written at once on
//                           its thread; after the last join, fd 1 becomes <fd>,
//                           so that only main's own write can succeed;
//   APPLE_COUNT_HOLDS=1     counts, for each pthread_rwlock_t and
//                           pthread_mutex_t, the read holds taken (rdlock;
//                           for a mutex, pthread_mutex_lock), the write holds
//                           taken (wrlock, clockwrlock, trywrlock; for a
//                           mutex, clocklock), the releases, and the bounded
//                           write asks made (clockwrlock, trywrlock,
//                           clocklock), granted or not; the locks numbered in
//                           the order of their initialisation or, for one
//                           made by a static initialiser, its first use; and
//                           prints the counts on stderr when the process
//                           ends normally;
//   APPLE_REALTIME_STEP=<s>  makes CLOCK_REALTIME read <s> seconds ahead of
//                           the time, as after a step of the wall clock;
//   APPLE_SIGNAL_AT_READ=<n>:<signal>  sends the process the signal just
//                           before the n-th pthread_rwlock_rdlock, as a
//                           user's kill would arrive in the middle of a run,
//                           to whichever thread does not block it;
//   APPLE_SLOW_READS=<us>   sleeps that many microseconds before every
//                           pthread_rwlock_rdlock, so that a run lasts long
//                           enough to watch, however fast the machine;
//   APPLE_TEAR_READS=1      shows every read hold a pair that is not whole,
//                           1000 and 2000, and puts the real pair back at the
//                           release: a reader inside its hold sums to 3000;
//   APPLE_PIN_SECOND_EXCHANGE=1  makes the first pthread_rwlock_rdlock wait
//                           until the second pthread_rwlock_wrlock is asked
//                           for, and that ask wait until a thread has been
//                           joined: the second exchange begins before the
//                           first read and ends after its reader has;
//   APPLE_PAUSE_AFTER_ERASE=<ms>  sleeps that long after every write() of
//                           the program's own to stderr (stdio's are not
//                           seen), such as the erasing of a progress line;
//   APPLE_SIGNAL_WHILE_DRAWING=<signal>  in main's first fprintf to
//                           stderr, a progress line drawn while main blocks
//                           the user's signals, sends the process the signal
//                           and holds the line back until the program's
//                           handler for it has written to stderr or yielded,
//                           waiting for the line, or for 5 s; a write of the
//                           handler's to stderr meanwhile returns only once
//                           the line is out. A handler that erases without
//                           waiting for the line erases before it;
//   APPLE_COUNT_THREADS=1   prints on stderr, when the process ends normally,
//                           the threads started in each batch (a batch
//                           begins with a start when every earlier thread
//                           has been joined), as the counts of each start
//                           routine, largest first: "4+1" for four threads
//                           of one routine and one of another;
//   APPLE_LATE_THREAD=<n>:<ms>  makes the thread of every n-th
//                           pthread_create sleep that long before its
//                           routine runs, and counts the holds (read holds,
//                           and pthread_mutex_lock) taken by others while one
//                           sleeps; prints both counts on stderr when the
//                           process ends normally.
// When the process ends normally with a thread that was started and never
// joined, it says so on stderr.

#include "src/ModuleA/apple/include/apple.hpp"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Only the main thread starts and joins threads, and nothing sets the environment.
const char *setting(const char *name)
{
    return std::getenv(name); // NOLINT(concurrency-mt-unsafe)
}

const char *faults = nullptr; // APPLE_FAULT, read once before main

// The program's own code: the main executable's loaded segments that run.
struct code_range {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};
constexpr std::size_t most_ranges = 8;
struct program_code {
    std::array<code_range, most_ranges> ranges{};
    std::size_t count = 0;
};

int first_object(dl_phdr_info *info, std::size_t /*size*/, void *data)
{
    auto *code = static_cast<program_code *>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && code->count < most_ranges; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t low = info->dlpi_addr + segment.p_vaddr;
            code->ranges[code->count++] = {low, low + segment.p_memsz};
        }
    }
    return 1; // the main program comes first: no other object
}

// Whether caller is in the program's own code. A library's calls inside
// itself are not the program's: a lock that the RCU library takes for its
// own registry, say, on whichever thread gets there first, would make the
// n-th call of the program's a matter of the schedule.
bool from_program(const void *caller)
{
    static const program_code code = [] {
        program_code found;
        dl_iterate_phdr(first_object, &found);
        return found;
    }();
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    return std::any_of(code.ranges.begin(), code.ranges.begin() + static_cast<std::ptrdiff_t>(code.count),
                       [address](const code_range &range) { return address >= range.low && address < range.high; });
}

// True when this call of `call`, from caller, is one that APPLE_FAULT
// names; only the program's own calls are counted.
bool fail_now(const char *call, std::atomic<int> *calls, const void *caller)
{
    if (!from_program(caller)) {
        return false;
    }
    const int count = ++*calls;
    const std::size_t length = std::strlen(call);
    for (const char *fault = faults; fault != nullptr && *fault != '\0';) {
        const char *next = std::strchr(fault, ',');
        if (std::strncmp(fault, call, length) == 0 && fault[length] == ':' &&
            std::strtol(fault + length + 1, nullptr, 10) == count) {
            return true;
        }
        fault = next != nullptr ? next + 1 : nullptr;
    }
    return false;
}

template <class function_type> function_type *real(const char *name)
{
    return reinterpret_cast<function_type *>(dlsym(RTLD_NEXT, name));
}

// The same, looked up once: dlsym takes the loader's lock, which would make
// the readers take turns at every lock call and hide what the locks do.
template <class function_type> function_type *real(const char *name, std::atomic<void *> *cache)
{
    void *found = cache->load(std::memory_order_acquire);
    if (found == nullptr) {
        found = dlsym(RTLD_NEXT, name);
        cache->store(found, std::memory_order_release);
    }
    return reinterpret_cast<function_type *>(found);
}

std::atomic<int> inits{0};
std::atomic<int> creates{0};
std::atomic<int> joins{0};
std::atomic<int> rdlocks{0};
std::atomic<int> printfs{0};
std::atomic<int> wrlocks{0};
std::atomic<int> unlocks{0};
std::atomic<int> mutex_locks{0};
std::atomic<int> trywrlocks{0};
std::atomic<int> clockwrlocks{0};
std::atomic<int> mutex_clocklocks{0};
std::atomic<int> cond_waits{0};
std::atomic<int> started{0};
std::atomic<int> joined{0};

// The locks seen, and what was done with each.
struct holds_type {
    std::atomic<const void *> lock{nullptr};
    std::atomic<long> rdlock{0};
    std::atomic<long> wrlock{0};
    std::atomic<long> unlock{0};
    std::atomic<long> asks{0};
};
std::array<holds_type, 64> locks;
std::atomic<std::size_t> lock_count{0};
std::atomic_flag claiming; // clear from the start, as C++20 makes it
bool counting = false;     // set before main

holds_type *find_holds(const void *lock)
{
    const std::size_t count = std::min(lock_count.load(), locks.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (locks[i].lock.load() == lock) {
            return &locks[i];
        }
    }
    return nullptr;
}

// The counts of lock, which gets the next number if it has none yet.
holds_type *holds_of(const void *lock)
{
    holds_type *holds = find_holds(lock);
    if (holds != nullptr || !counting) {
        return holds;
    }
    // Readers that first take a lock at once must all find the one slot: the
    // slot is claimed and named under a spin lock, not a mutex, whose calls
    // this library would count.
    while (claiming.test_and_set(std::memory_order_acquire)) {
        sched_yield();
    }
    holds = find_holds(lock);
    const std::size_t slot = lock_count.load();
    if (holds == nullptr && slot < locks.size()) {
        locks[slot].lock = lock;
        lock_count.store(slot + 1);
        holds = &locks[slot];
    }
    claiming.clear(std::memory_order_release);
    return holds;
}

// The pair that a lock guards, found from the lock's place in the record.
number *pair_of(pthread_rwlock_t *lock)
{
    return reinterpret_cast<number *>(reinterpret_cast<char *>(lock) - offsetof(number, rwLock));
}

// The real pair behind this thread's read hold, while APPLE_TEAR_READS hides it.
struct torn_type {
    number *pair = nullptr;
    int x = 0;
    int y = 0;
};
thread_local torn_type torn;
bool tearing = false;    // set before main, read by every read hold
long real_time_step = 0; // seconds, set before main
long slow_reads_us = 0;  // microseconds, set before main
long signal_read = 0;    // the read before which to raise signal_raised; set before main
int signal_raised = 0;
bool pinning = false;          // APPLE_PIN_SECOND_EXCHANGE, set before main
long pause_after_erase_us = 0; // microseconds, set before main
bool counting_threads = false;
long late_every = 0; // the n of APPLE_LATE_THREAD, set before main
long late_ms = 0;

std::atomic<bool> second_write_asked{false};

// APPLE_SIGNAL_WHILE_DRAWING: the signal, the program's handler for it, run
// from the library's own, and the thread running it.
int draw_signal = 0; // set before main
std::atomic<void (*)(int)> draw_handler{nullptr};
std::atomic<pid_t> handling_thread{0};
std::atomic<bool> draw_sent{false};
std::atomic<bool> drawing{false};       // main holds its line back
std::atomic<bool> handler_moved{false}; // and the handler has written or yielded

// The threads of each batch, by start routine; only main starts and joins.
struct batch_type {
    std::array<void *(*)(void *), 4> routines{};
    std::array<int, 4> counts{};
    std::size_t used = 0;
    int others = 0;
};
std::array<batch_type, 64> batches;
std::size_t batch_count = 0;

std::atomic<int> sleeping_late{0};
std::atomic<long> started_late{0};
std::atomic<long> holds_while_late{0};

void note_hold()
{
    if (late_every > 0 && sleeping_late.load() > 0) {
        ++holds_while_late;
    }
}

// A late thread's routine and argument, handed to the thread that runs them.
struct late_type {
    void *(*routine)(void *);
    void *arg;
};

// Only main starts threads: a slot is written before its thread starts, and
// copied by the thread as it starts, long before 1024 more starts reuse it.
std::array<late_type, 1024> lates;

void *start_late(void *arg)
{
    const late_type late = *static_cast<late_type *>(arg);
    const timespec pause{.tv_sec = late_ms / 1000, .tv_nsec = late_ms % 1000 * 1'000'000};
    static_cast<void>(nanosleep(&pause, nullptr));
    --sleeping_late;
    return late.routine(late.arg);
}

// Counts a thread started with routine, in a new batch when every earlier
// thread has been joined.
void count_thread(void *(*routine)(void *))
{
    if (batch_count == 0 || started.load() == joined.load()) {
        ++batch_count;
    }
    if (batch_count > batches.size()) {
        return;
    }
    batch_type &batch = batches[batch_count - 1];
    for (std::size_t r = 0; r < batch.used; ++r) {
        if (batch.routines[r] == routine) {
            ++batch.counts[r];
            return;
        }
    }
    if (batch.used == batch.routines.size()) {
        ++batch.others;
        return;
    }
    batch.routines[batch.used] = routine;
    batch.counts[batch.used++] = 1;
}

void pause_us(long us)
{
    const timespec pause{.tv_sec = us / 1'000'000, .tv_nsec = us % 1'000'000 * 1000};
    static_cast<void>(nanosleep(&pause, nullptr));
}

// Looked up before main: a signal handler may make the first call, and
// dlsym is not safe there.
std::atomic<void *> real_write{nullptr};
std::atomic<void *> real_yield{nullptr};
std::atomic<void *> real_signal{nullptr};

// Waits until done() or 5 s have passed; safe in a signal handler.
template <class done_type> void wait_briefly(done_type done)
{
    for (int ms = 0; ms < 5000 && !done(); ++ms) {
        pause_us(1000);
    }
}

void handle_draw_signal(int signal)
{
    handling_thread.store(gettid());
    draw_handler.load()(signal);
}

bool in_handler()
{
    return handling_thread.load() == gettid();
}

[[gnu::constructor]] void setup()
{
    real_write = dlsym(RTLD_NEXT, "write");
    real_yield = dlsym(RTLD_NEXT, "sched_yield");
    real_signal = dlsym(RTLD_NEXT, "signal");
    faults = setting("APPLE_FAULT");
    tearing = setting("APPLE_TEAR_READS") != nullptr;
    counting = setting("APPLE_COUNT_HOLDS") != nullptr;
    const char *step = setting("APPLE_REALTIME_STEP");
    real_time_step = step != nullptr ? std::strtol(step, nullptr, 10) : 0;
    const char *slow = setting("APPLE_SLOW_READS");
    slow_reads_us = slow != nullptr ? std::strtol(slow, nullptr, 10) : 0;
    if (const char *at = setting("APPLE_SIGNAL_AT_READ"); at != nullptr) {
        char *colon = nullptr;
        signal_read = std::strtol(at, &colon, 10);
        signal_raised = *colon == ':' ? static_cast<int>(std::strtol(colon + 1, nullptr, 10)) : 0;
    }
    pinning = setting("APPLE_PIN_SECOND_EXCHANGE") != nullptr;
    const char *draw = setting("APPLE_SIGNAL_WHILE_DRAWING");
    draw_signal = draw != nullptr ? static_cast<int>(std::strtol(draw, nullptr, 10)) : 0;
    const char *pause = setting("APPLE_PAUSE_AFTER_ERASE");
    pause_after_erase_us = pause != nullptr ? std::strtol(pause, nullptr, 10) * 1000 : 0;
    counting_threads = setting("APPLE_COUNT_THREADS") != nullptr;
    if (const char *late = setting("APPLE_LATE_THREAD"); late != nullptr) {
        char *colon = nullptr;
        late_every = std::strtol(late, &colon, 10);
        late_ms = *colon == ':' ? std::strtol(colon + 1, nullptr, 10) : 0;
    }
    if (setting("APPLE_REPAIR_STDOUT") != nullptr) {
        static_cast<void>(std::setvbuf(stdout, nullptr, _IOLBF, 0));
    }
}

void repair_stdout()
{
    const char *fd = setting("APPLE_REPAIR_STDOUT");
    if (fd != nullptr && joined == started) {
        static_cast<void>(dup2(static_cast<int>(std::strtol(fd, nullptr, 10)), STDOUT_FILENO));
    }
}

// Runs when main returns or exit is called, not on _Exit or a signal.
[[gnu::destructor]] void report()
{
    if (joined != started) {
        static_cast<void>(
            std::fprintf(stderr, "pthreadfaults: %d threads started, %d joined\n", started.load(), joined.load()));
    }
    if (counting_threads) {
        static_cast<void>(std::fprintf(stderr, "pthreadfaults: threads started:"));
        for (std::size_t b = 0; b < std::min(batch_count, batches.size()); ++b) {
            batch_type &batch = batches[b];
            std::sort(batch.counts.begin(), batch.counts.begin() + static_cast<std::ptrdiff_t>(batch.used),
                      [](int a, int z) { return a > z; });
            for (std::size_t r = 0; r < batch.used; ++r) {
                static_cast<void>(std::fprintf(stderr, "%s%d", r == 0 ? " " : "+", batch.counts[r]));
            }
            if (batch.others > 0) {
                static_cast<void>(std::fprintf(stderr, "+%d more", batch.others));
            }
        }
        static_cast<void>(std::fprintf(stderr, "\n"));
    }
    if (late_every > 0) {
        static_cast<void>(std::fprintf(stderr,
                                       "pthreadfaults: %ld threads started late, %ld holds taken while one slept\n",
                                       started_late.load(), holds_while_late.load()));
    }
    if (counting) {
        for (std::size_t i = 0; i < std::min(lock_count.load(), locks.size()); ++i) {
            static_cast<void>(std::fprintf(
                stderr, "pthreadfaults: lock %zu: %ld rdlock, %ld wrlock, %ld unlock, %ld asks\n", i + 1,
                locks[i].rdlock.load(), locks[i].wrlock.load(), locks[i].unlock.load(), locks[i].asks.load()));
        }
    }
}

// Counts a call on lock: always in *field when error is 0 (a hold taken),
// and in asks as well for a bounded ask, whatever its outcome.
int record(std::atomic<long> holds_type::*field, const void *lock, int error, bool ask = false)
{
    holds_type *holds = holds_of(lock);
    if (holds != nullptr) {
        if (error == 0) {
            ++(holds->*field);
        }
        if (ask) {
            ++holds->asks;
        }
    }
    return error;
}

} // namespace

namespace {

// A formatted write, or EIO without one when APPLE_FAULT names this one,
// called from caller. Its callers' formats are checked where they are written.
[[gnu::format(printf, 1, 0)]] int printf_unless_failed(const char *format, std::va_list arguments, const void *caller)
{
    if (fail_now("printf", &printfs, caller)) {
        errno = EIO;
        return -1;
    }
    return std::vprintf(format, arguments);
}

// main's first line to stderr, held back as APPLE_SIGNAL_WHILE_DRAWING says.
[[gnu::format(printf, 2, 0)]] int draw_unless_signalled(FILE *stream, const char *format, std::va_list arguments)
{
    const bool held =
        draw_handler.load() != nullptr && stream == stderr && gettid() == getpid() && !draw_sent.exchange(true);
    if (!held) {
        return std::vfprintf(stream, format, arguments);
    }
    drawing.store(true);
    static_cast<void>(kill(getpid(), draw_signal));
    wait_briefly([] { return handler_moved.load(); });
    const int printed = std::vfprintf(stream, format, arguments);
    drawing.store(false);
    return printed;
}

} // namespace

extern "C" {

int pthread_rwlock_init(pthread_rwlock_t *lock, const pthread_rwlockattr_t *attr) noexcept
{
    if (fail_now("pthread_rwlock_init", &inits, __builtin_return_address(0))) {
        return ENOMEM;
    }
    const int error = real<int(pthread_rwlock_t *, const pthread_rwlockattr_t *)>("pthread_rwlock_init")(lock, attr);
    if (error == 0) {
        static_cast<void>(holds_of(lock));
    }
    return error;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own signature, to stand in for it
int printf(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const int printed = printf_unless_failed(format, arguments, __builtin_return_address(0));
    va_end(arguments);
    return printed;
}

// printf as a build with _FORTIFY_SOURCE calls it.
// NOLINTNEXTLINE(cert-dcl50-cpp,bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's name
[[gnu::format(printf, 2, 3)]] int __printf_chk(int /*flag*/, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const int printed = printf_unless_failed(format, arguments, __builtin_return_address(0));
    va_end(arguments);
    return printed;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): fprintf's own signature, to stand in for it
int fprintf(FILE *stream, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const int printed = draw_unless_signalled(stream, format, arguments);
    va_end(arguments);
    return printed;
}

// fprintf as a build with _FORTIFY_SOURCE calls it.
// NOLINTNEXTLINE(cert-dcl50-cpp,bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's name
[[gnu::format(printf, 3, 4)]] int __fprintf_chk(FILE *stream, int /*flag*/, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const int printed = draw_unless_signalled(stream, format, arguments);
    va_end(arguments);
    return printed;
}

// The program's handler for APPLE_SIGNAL_WHILE_DRAWING's signal runs from
// the library's own, which knows its thread.
sighandler_t signal(int number, sighandler_t handler) noexcept
{
    if (draw_signal != 0 && number == draw_signal && handler != SIG_DFL && handler != SIG_IGN && handler != SIG_ERR) {
        draw_handler.store(handler);
        handler = handle_draw_signal;
    }
    return real<sighandler_t(int, sighandler_t)>("signal", &real_signal)(number, handler);
}

int sched_yield() noexcept
{
    if (drawing.load() && in_handler()) {
        handler_moved.store(true);
    }
    return real<int()>("sched_yield", &real_yield)();
}

int pthread_rwlock_rdlock(pthread_rwlock_t *lock) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_rwlock_rdlock", &rdlocks, __builtin_return_address(0))) {
        return EDEADLK;
    }
    if (signal_raised != 0 && rdlocks.load() == signal_read) {
        static_cast<void>(kill(getpid(), signal_raised));
    }
    if (slow_reads_us > 0) {
        pause_us(slow_reads_us);
    }
    if (pinning && rdlocks.load() == 1) {
        while (!second_write_asked.load()) {
            pause_us(1000);
        }
    }
    note_hold();
    const int error =
        record(&holds_type::rdlock, lock, real<int(pthread_rwlock_t *)>("pthread_rwlock_rdlock", &next)(lock));
    if (error == 0 && tearing) {
        // Under the read hold no writer runs, so the pair can be swapped out
        // and back without a race.
        number *pair = pair_of(lock);
        torn = torn_type{.pair = pair, .x = pair->x, .y = pair->y};
        pair->x = 1000;
        pair->y = 2000;
    }
    return error;
}

int pthread_rwlock_wrlock(pthread_rwlock_t *lock) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_rwlock_wrlock", &wrlocks, __builtin_return_address(0))) {
        return EDEADLK;
    }
    if (pinning && wrlocks.load() == 2) {
        second_write_asked.store(true);
        while (joined.load() == 0) {
            pause_us(1000);
        }
    }
    return record(&holds_type::wrlock, lock, real<int(pthread_rwlock_t *)>("pthread_rwlock_wrlock", &next)(lock));
}

int pthread_rwlock_unlock(pthread_rwlock_t *lock) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_rwlock_unlock", &unlocks, __builtin_return_address(0))) {
        return EPERM;
    }
    if (torn.pair != nullptr && torn.pair == pair_of(lock)) {
        torn.pair->x = torn.x;
        torn.pair->y = torn.y;
        torn = torn_type{};
    }
    // Counted before the release, while the lock is still the caller's.
    record(&holds_type::unlock, lock, 0);
    return real<int(pthread_rwlock_t *)>("pthread_rwlock_unlock", &next)(lock);
}

// A try or timed ask fails with an error that is neither "busy" nor "timed
// out": one the caller must not take for either.
int pthread_rwlock_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const struct timespec *deadline) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_rwlock_clockwrlock", &clockwrlocks, __builtin_return_address(0))) {
        return EDEADLK;
    }
    return record(&holds_type::wrlock, lock,
                  real<int(pthread_rwlock_t *, clockid_t, const struct timespec *)>("pthread_rwlock_clockwrlock",
                                                                                    &next)(lock, clock, deadline),
                  true);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t *lock) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_rwlock_trywrlock", &trywrlocks, __builtin_return_address(0))) {
        return EDEADLK;
    }
    return record(&holds_type::wrlock, lock, real<int(pthread_rwlock_t *)>("pthread_rwlock_trywrlock", &next)(lock),
                  true);
}

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) noexcept
{
    const int error = real<int(pthread_mutex_t *, const pthread_mutexattr_t *)>("pthread_mutex_init")(mutex, attr);
    if (error == 0) {
        static_cast<void>(holds_of(mutex));
    }
    return error;
}

int pthread_mutex_lock(pthread_mutex_t *mutex) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_mutex_lock", &mutex_locks, __builtin_return_address(0))) {
        return EDEADLK;
    }
    note_hold();
    return record(&holds_type::rdlock, mutex, real<int(pthread_mutex_t *)>("pthread_mutex_lock", &next)(mutex));
}

int pthread_mutex_clocklock(pthread_mutex_t *mutex, clockid_t clock, const struct timespec *deadline) noexcept
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_mutex_clocklock", &mutex_clocklocks, __builtin_return_address(0))) {
        return EDEADLK;
    }
    return record(&holds_type::wrlock, mutex,
                  real<int(pthread_mutex_t *, clockid_t, const struct timespec *)>("pthread_mutex_clocklock",
                                                                                   &next)(mutex, clock, deadline),
                  true);
}

int pthread_mutex_trylock(pthread_mutex_t *mutex) noexcept
{
    static std::atomic<void *> next{nullptr};
    return record(&holds_type::wrlock, mutex, real<int(pthread_mutex_t *)>("pthread_mutex_trylock", &next)(mutex),
                  true);
}

int pthread_mutex_unlock(pthread_mutex_t *mutex) noexcept
{
    static std::atomic<void *> next{nullptr};
    record(&holds_type::unlock, mutex, 0);
    return real<int(pthread_mutex_t *)>("pthread_mutex_unlock", &next)(mutex);
}

// Not noexcept: a cancellation point, as the C library declares it.
int pthread_cond_wait(pthread_cond_t *cond, pthread_mutex_t *mutex)
{
    static std::atomic<void *> next{nullptr};
    if (fail_now("pthread_cond_wait", &cond_waits, __builtin_return_address(0))) {
        return EPERM;
    }
    return real<int(pthread_cond_t *, pthread_mutex_t *)>("pthread_cond_wait", &next)(cond, mutex);
}

ssize_t write(int fd, const void *buffer, std::size_t count)
{
    const ssize_t written = real<ssize_t(int, const void *, std::size_t)>("write", &real_write)(fd, buffer, count);
    if (fd == STDERR_FILENO && pause_after_erase_us > 0) {
        pause_us(pause_after_erase_us);
    }
    if (fd == STDERR_FILENO && drawing.load() && in_handler()) {
        handler_moved.store(true);
        wait_briefly([] { return !drawing.load(); });
    }
    return written;
}

int clock_gettime(clockid_t clock, struct timespec *time) noexcept
{
    static std::atomic<void *> next{nullptr};
    const int result = real<int(clockid_t, struct timespec *)>("clock_gettime", &next)(clock, time);
    if (result == 0 && clock == CLOCK_REALTIME) {
        time->tv_sec += real_time_step;
    }
    return result;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) noexcept
{
    if (fail_now("pthread_create", &creates, __builtin_return_address(0))) {
        return EAGAIN;
    }
    const bool late = late_every > 0 && creates.load() % late_every == 0;
    late_type *handed = late ? &lates[static_cast<std::size_t>(creates.load()) % lates.size()] : nullptr;
    if (handed != nullptr) {
        *handed = late_type{routine, arg};
        ++sleeping_late;
    }
    const int error = real<int(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create")(
        thread, attr, handed != nullptr ? start_late : routine, handed != nullptr ? static_cast<void *>(handed) : arg);
    if (handed != nullptr && error != 0) {
        --sleeping_late;
    }
    started_late += handed != nullptr && error == 0 ? 1 : 0;
    if (counting_threads && error == 0) {
        count_thread(routine);
    }
    started += error == 0 ? 1 : 0;
    return error;
}

int pthread_timedjoin_np(pthread_t thread, void **result, const struct timespec *deadline)
{
    const int error =
        real<int(pthread_t, void **, const struct timespec *)>("pthread_timedjoin_np")(thread, result, deadline);
    joined += error == 0 ? 1 : 0;
    return error;
}

int pthread_join(pthread_t thread, void **result)
{
    if (fail_now("pthread_join", &joins, __builtin_return_address(0))) {
        return EINVAL;
    }
    const int error = real<int(pthread_t, void **)>("pthread_join")(thread, result);
    joined += error == 0 ? 1 : 0;
    repair_stdout();
    return error;
}

} // extern "C"
