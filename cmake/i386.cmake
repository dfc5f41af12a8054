# Builds for 32-bit x86 on an x86-64 host (needs g++-multilib). Every target,
# GoogleTest included, gets -m32, so nothing 64-bit is linked in.
# Doubles in SSE registers, not the x87's 80 bits: crossover's analysis
# compares figures at its thresholds as doubles, and with the x87's wider
# intermediates a figure exactly at one (90 % of a window, a hold of one
# transfer) falls on the other side of it than on x86-64.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Libraries found by their packages' CMake files, such as oneTBB's, come from
# Debian's 32-bit multiarch folder, not the host's.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
