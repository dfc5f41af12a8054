#pragma once

// What a point of the sweep concludes, as the tables give it on one line.

#include "companions/crossover/judge/judgement.hpp"

#include <string>

// Its answer, and the kinds that starve its writer.
std::string point_line(const judgement &judged);
