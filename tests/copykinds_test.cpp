#include "locks/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <initializer_list>
#include <limits>

namespace {

// The reads' check itself: a record is whole only if every word carries
// one mark, and a single word of another write, anywhere, with its low bit,
// its high bit or the next mark, makes it torn.
template <std::size_t words> void expecttornatevery(int mark)
{
    std::array<int, words> mixed{};
    mixed.fill(mark);
    EXPECT_EQ(mark, std::bit_cast<record<words>>(mixed).mark());
    for (const int stray : {mark ^ 1, mark ^ (1 << 30), nextmark(mark)}) {
        for (std::size_t at = 0; at < words; ++at) {
            mixed.fill(mark);
            mixed.at(at) = stray;
            EXPECT_EQ(tornmark, std::bit_cast<record<words>>(mixed).mark()) << stray << " at word " << at;
        }
    }
}

TEST(RecordTest, OneWordOfAnotherWriteIsTorn)
{
    expecttornatevery<2>(0);
    expecttornatevery<16>(7);
    expecttornatevery<16>(std::numeric_limits<int>::max());
}

// Marks go up and wrap past the greatest int to 0, never to tornmark.
TEST(RecordTest, MarksWrapToZero)
{
    EXPECT_EQ(8, nextmark(7));
    EXPECT_EQ(0, nextmark(std::numeric_limits<int>::max()));
}

} // namespace
