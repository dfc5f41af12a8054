// The profile's start and its threads: RWKIND_PROFILE read once, as the
// library loads or at a first call that comes before that; each thread's
// table found or made at its first hold and handed on when the thread exits;
// and a forked child's profile begun afresh.
//
// The tables form a list that only grows, pushed with one compare-exchange,
// and a table is never freed: a thread that exits marks its table free for
// the next thread to start, so the memory is bounded by the most threads
// alive at once, not by the threads a process ever starts.

#include "companions/preload/call_check.hpp"
#include "companions/preload/profile_tables.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum start_state : int { not_started, starting, started };
std::atomic<int> state{not_started};
std::array<char, 4096> folder{};
std::array<char, 32> kind{"control"};
bool profile_on_now = false;
bool under_control = true;
std::atomic<std::int64_t> started_ns{0};
pthread_key_t table_key;
std::atomic<thread_table *> tables{nullptr};

template <std::size_t room> void copy_text(std::array<char, room> &into, const char *text)
{
    std::strncpy(into.data(), text, room - 1);
    into[room - 1] = '\0';
}

// Whatever the thread left in its slots is forgotten; its counts stay.
void begin_tenure(thread_table &table)
{
    for (lock_slot &slot : table.slots) {
        slot.timed_since_ns = -1;
        slot.released_at_ns = -1;
    }
    table.other.timed_since_ns = -1;
    table.other.released_at_ns = -1;
}

// The thread's counts become its table's earlier ones, so that the table's
// next thread is told apart from it.
void end_tenure(thread_table &table)
{
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the threads, then the counts they left, then the count
    auto retire = [](counter &earlier, counter &before, const counter &now) {
        const std::uint64_t count = now.load(std::memory_order_relaxed);
        if (count > before.load(std::memory_order_relaxed)) {
            bump(earlier);
            before.store(count, std::memory_order_relaxed);
        }
    };
    if (holds_of_present_thread(table) > 0) {
        bump(table.threads_before);
    }
    for (lock_slot &slot : table.slots) {
        retire(slot.earlier_readers, slot.reads_before, slot.reads);
        retire(slot.earlier_writers, slot.writes_before, slot.writes);
    }
    retire(table.other.earlier_readers, table.other.reads_before, table.other.reads);
    retire(table.other.earlier_writers, table.other.writes_before, table.other.writes);
}

void thread_exits(void *value)
{
    auto *table = static_cast<thread_table *>(value);
    forget_this_thread_table();
    end_tenure(*table);
    table->in_use.store(false, std::memory_order_release);
}

void zero_counts(lock_slot &slot)
{
    for (counter *count :
         {&slot.reads, &slot.writes, &slot.failed_tries, &slot.read_waits, &slot.read_wait_ns, &slot.write_waits,
          &slot.write_wait_ns, &slot.earlier_readers, &slot.earlier_writers, &slot.reads_before, &slot.writes_before}) {
        count->store(0, std::memory_order_relaxed);
    }
    slot.most_readers.store(0, std::memory_order_relaxed);
}

// In a forked child, whose one thread is the one that forked: its profile is
// its own, from the fork on, so that no hold is counted in two files. The
// other threads' tables are free again.
void child_begins()
{
    started_ns.store(profile_now_ns(), std::memory_order_relaxed);
    thread_table *own = table_of_this_thread();
    for (thread_table *table = first_table(); table != nullptr; table = table->next) {
        for (lock_slot &slot : table->slots) {
            zero_counts(slot);
        }
        zero_counts(table->other);
        table->threads_before.store(0, std::memory_order_relaxed);
        table->samples_written.store(0, std::memory_order_relaxed);
        table->in_use.store(table == own, std::memory_order_relaxed);
    }
}

void read_environment()
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, as the library loads
    const char *named = std::getenv("RWKIND_PROFILE");
    profile_on_now = named != nullptr && named[0] != '\0';
    if (profile_on_now) {
        copy_text(folder, named);
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, as the library loads
    const char *kind_named = std::getenv("RWKIND");
    if (kind_named != nullptr && kind_named[0] != '\0') {
        copy_text(kind, kind_named);
    }
    under_control = std::strcmp(kind.data(), "control") == 0;
}

[[gnu::constructor]] void profile_loads()
{
    start_profile();
}

} // namespace

std::atomic<int> profile_state{profile_unknown};

void start_profile()
{
    if (state.load(std::memory_order_acquire) == started) [[likely]] {
        return;
    }
    int expected = not_started;
    if (!state.compare_exchange_strong(expected, starting, std::memory_order_acquire)) {
        while (state.load(std::memory_order_acquire) != started) {
            sched_yield();
        }
        return;
    }
    started_ns.store(profile_now_ns(), std::memory_order_relaxed);
    read_environment();
    // Without them, a thread's table is not handed on as it exits, or a
    // child counts its parent's holds too: the profile goes on.
    checked_call("pthread_key_create", pthread_key_create(&table_key, thread_exits));
    checked_call("pthread_atfork", pthread_atfork(nullptr, nullptr, child_begins));
    profile_state.store(profile_on_now ? profile_is_on : profile_is_off, std::memory_order_release);
    state.store(started, std::memory_order_release);
}

std::int64_t profile_started_ns()
{
    return started_ns.load(std::memory_order_relaxed);
}

const char *profile_folder()
{
    start_profile();
    return profile_on_now ? folder.data() : nullptr;
}

const char *profile_kind()
{
    start_profile();
    return kind.data();
}

std::uint64_t holds_of_present_thread(const thread_table &table)
{
    auto added = [](const lock_slot &slot) {
        auto load = [](const counter &value) { return value.load(std::memory_order_relaxed); };
        return load(slot.reads) - load(slot.reads_before) + load(slot.writes) - load(slot.writes_before);
    };
    std::uint64_t holds = added(table.other);
    for (const lock_slot &slot : table.slots) {
        holds += added(slot);
    }
    return holds;
}

bool profile_under_control()
{
    start_profile();
    return under_control;
}

thread_table *first_table()
{
    return tables.load(std::memory_order_acquire);
}

thread_table *attach_table()
{
    start_profile();
    thread_table *table = first_table();
    for (; table != nullptr; table = table->next) {
        bool free = false;
        if (!table->in_use.load(std::memory_order_relaxed) &&
            table->in_use.compare_exchange_strong(free, true, std::memory_order_acquire)) {
            begin_tenure(*table);
            break;
        }
    }
    if (table == nullptr) {
        // mmap, not malloc: a lock an allocator takes must not bring us back.
        void *memory = mmap(nullptr, sizeof(thread_table), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return nullptr;
        }
        table = new (memory) thread_table;
        table->in_use.store(true, std::memory_order_relaxed);
        thread_table *head = tables.load(std::memory_order_relaxed);
        do {
            table->next = head;
        } while (!tables.compare_exchange_weak(head, table, std::memory_order_release, std::memory_order_relaxed));
    }
    checked_call("pthread_setspecific", pthread_setspecific(table_key, table));
    return table;
}
