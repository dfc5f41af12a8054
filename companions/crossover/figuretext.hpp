#pragma once

#include <array>

// A figure written out, as a table or the JSON gives it.
struct Text {
    std::array<char, 32> text{};
};
