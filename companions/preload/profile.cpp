// The profile of a program's locks. Not yet counted: the profile is off.

#include "companions/preload/profile.hpp"

#include <ctime>

bool profile_on() { return false; }

std::int64_t profile_now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void profile_taken(const void * /*lock*/, hold_side /*side*/, std::int64_t /*waited_since_ns*/) {}

void profile_failed(const void * /*lock*/, hold_side /*side*/) {}

void profile_releasing(const void * /*lock*/) {}
