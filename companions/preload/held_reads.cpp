#include "companions/preload/held_reads.hpp"

#include "companions/preload/call_check.hpp"
#include "companions/preload/kind_choice.hpp"

#include <array>
#include <cerrno>
#include <cstdio>

namespace {

// cppcheck does not follow the members' reads through std::array's at().
struct held_read {
    // cppcheck-suppress unusedStructMember
    const void *lock;
    // cppcheck-suppress unusedStructMember
    std::size_t slot;
};

struct held_read_list {
    std::array<held_read, most_held_reads> reads;
    std::size_t count;
};

// Initial-exec: the library is preloaded, so its thread-local list lives in
// the static block and is reached without a call that could allocate.
[[gnu::tls_model("initial-exec")]] thread_local held_read_list held{};

} // namespace

bool holds_read(const void *lock) noexcept
{
    for (std::size_t i = 0; i < held.count; ++i) {
        if (held.reads.at(i).lock == lock) {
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
    held.reads.at(held.count) = held_read{.lock = lock, .slot = slot};
    ++held.count;
}

bool take_read(const void *lock, std::size_t *slot) noexcept
{
    for (std::size_t i = held.count; i-- > 0;) {
        if (held.reads.at(i).lock == lock) {
            *slot = held.reads.at(i).slot;
            // Holds are released in any order: the last one fills the gap.
            held.reads.at(i) = held.reads.at(held.count - 1);
            --held.count;
            return true;
        }
    }
    return false;
}

namespace {

// Out of line, so that the common ask stays small enough to inline.
[[noreturn, gnu::cold, gnu::noinline]] void refuse_again(const void *lock) noexcept
{
    std::array<char, 200> line{};
    static_cast<void>(
        std::snprintf(line.data(), line.size(),
                      "librwkind: a read hold taken again by the thread that holds it (lock %p): under %s it can "
                      "wait for good",
                      lock, kind_name(chosen_kind())));
    say_and_exit(line.data(), 70);
}

} // namespace

int refuse_read(const void *lock) noexcept
{
    if (holds_read(lock)) [[unlikely]] {
        refuse_again(lock);
    }
    return read_room() ? 0 : EAGAIN;
}
