#include "companions/preload/kind_choice.hpp"

#include "companions/preload/call_check.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct kind_entry {
    const char *name;
    served_kind kind;
};

constexpr std::array<kind_entry, 5> kinds{{{"control", served_kind::control},
                                           {"writer-first", served_kind::writer_first},
                                           {"mutex", served_kind::mutex},
                                           {"phase-fair", served_kind::phase_fair},
                                           {"biased", served_kind::biased}}};

// -1 until RWKIND is read, then the kind's number. Threads that race to read
// it find the same kind.
std::atomic<int> chosen{-1};

[[noreturn]] void refuse(const char *name, const char *why) noexcept
{
    std::array<char, 256> line{};
    static_cast<void>(std::snprintf(line.data(), line.size(), "librwkind: RWKIND=%.64s%s", name, why));
    say_and_exit(line.data(), 2);
}

served_kind read_kind() noexcept
{
    // Read once: as the library loads, or at an earlier lock call.
    const char *name = std::getenv("RWKIND"); // NOLINT(concurrency-mt-unsafe)
    if (name == nullptr || *name == '\0') {
        return served_kind::control;
    }
    for (const kind_entry &entry : kinds) {
        if (std::strcmp(name, entry.name) != 0) {
            continue;
        }
        if (entry.kind == served_kind::phase_fair && APPLE_HAVE_CK == 0) {
            refuse(name, ": this build left the kind out (it needs Concurrency Kit)");
        }
        return entry.kind;
    }
    refuse(name, ": no such kind (control, writer-first, mutex, phase-fair, biased)");
}

// A name that is no kind ends the program before its main, whether or not
// it takes a lock.
[[gnu::constructor]] void read_at_load() noexcept
{
    chosen_kind();
}

} // namespace

served_kind chosen_kind() noexcept
{
    int kind = chosen.load(std::memory_order_relaxed);
    if (kind < 0) [[unlikely]] {
        kind = static_cast<int>(read_kind());
        chosen.store(kind, std::memory_order_relaxed);
    }
    return static_cast<served_kind>(kind);
}

const char *kind_name(served_kind kind) noexcept
{
    for (const kind_entry &entry : kinds) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "?";
}
