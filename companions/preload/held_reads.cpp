#include "companions/preload/held_reads.hpp"

#include "companions/preload/call_check.hpp"
#include "companions/preload/kind_choice.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct held_read {
    const void *lock;
    std::size_t slot;
};

struct held_read_list {
    held_read reads[most_held_reads];
    std::size_t count;
};

// Initial-exec: the library is preloaded, so its thread-local list lives in
// the static block and is reached without a call that could allocate.
[[gnu::tls_model("initial-exec")]] thread_local held_read_list held{};

} // namespace

bool holds_read(const void *lock) noexcept
{
    for (std::size_t i = 0; i < held.count; ++i) {
        if (held.reads[i].lock == lock) {
            return true;
        }
    }
    return false;
}

bool read_room() noexcept
{
    return held.count < most_held_reads;
}

void add_read(const void *lock, std::size_t slot) noexcept
{
    held.reads[held.count] = held_read{.lock = lock, .slot = slot};
    ++held.count;
}

bool take_read(const void *lock, std::size_t *slot) noexcept
{
    for (std::size_t i = held.count; i-- > 0;) {
        if (held.reads[i].lock == lock) {
            *slot = held.reads[i].slot;
            // Holds are released in any order: the last one fills the gap.
            held.reads[i] = held.reads[held.count - 1];
            --held.count;
            return true;
        }
    }
    return false;
}

int refuse_read(const void *lock) noexcept
{
    if (holds_read(lock)) [[unlikely]] {
        char line[200];
        std::snprintf(line, sizeof(line),
                      "librwkind: a read hold taken again by the thread that holds it (lock %p): under %s it can "
                      "wait for good",
                      lock, kind_name(chosen_kind()));
        say_and_exit(line, 70);
    }
    return read_room() ? 0 : EAGAIN;
}
