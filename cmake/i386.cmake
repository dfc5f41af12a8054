# Builds for 32-bit x86 on an x86-64 host (needs g++-multilib). Every target,
# GoogleTest included, gets -m32, so nothing 64-bit is linked in.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Libraries found by their packages' CMake files, such as oneTBB's, come from
# Debian's 32-bit multiarch folder, not the host's.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
