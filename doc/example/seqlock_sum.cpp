// apple's own pair under the sequence lock, built through pkg-config:
//   c++ -std=c++20 seqlock_sum.cpp $(pkg-config --cflags --libs apple-locks)

#include "locks/kinds.hpp"

#include <cstdint>
#include <cstdio>

int main()
{
    seqlock_kind kind;
    if (!kind.setup()) {
        return 1;
    }
    seqlock_kind::reader_handle handle;
    std::uint64_t retries = 0;
    kind.exchange();
    const int sum = kind.read(
        handle, [] {}, &retries);
    int x = 0;
    int y = 0;
    kind.peek(&x, &y);
    std::printf("%s: sum = %d, x = %d, y = %d\n", seqlock_kind::traits.name, sum, x, y);
    return kind.take_down() ? 0 : 1;
}
