#pragma once

// a + b as 32-bit two's complement addition gives it, wrapping around without
// the undefined behaviour of a signed overflow.
constexpr int wrappedsum(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
