#pragma once

#include "companions/crossover/analysis.hpp"

#include <array>

// A figure written out, as a table or the JSON gives it.
struct Text {
    std::array<char, 32> text{};
};

// Whether a kind ran at a point, or why not, as the table and the JSON say it.
inline const char *statustext(pointstatus status)
{
    switch (status) {
    case pointstatus::ran:
        break;
    case pointstatus::doesnotfit:
        return "does not fit";
    case pointstatus::nowriter:
        return "no processor for the writer";
    }
    return "ran";
}
