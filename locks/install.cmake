# The kinds as an installed library, for a user's own program: the headers
# a kind and its concept need, under include/apple so that each include
# still names its folder ("locks/kinds.hpp"); a static library of the few
# functions they call (the one error line, swap, the clock); and a CMake
# package (find_package(apple CONFIG), target apple::locks) and a
# pkg-config file (apple-locks) that say how this build made them. All of it
# is the dev component, the -dev package's.
include(CMakePackageConfigHelpers)

set(apple_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/apple)
set(apple_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/apple)

# Built again apart from apple_pair and apple_locks, so that apple's own
# objects stay as they are: position-independent, for a user's shared
# library, and without link-time optimisation, whose objects only this
# compiler could link, or the sanitizers, whose runtime a user's program
# would then need.
add_library(apple_lock_kinds STATIC ${PROJECT_SOURCE_DIR}/src/lib/report.cpp ${PROJECT_SOURCE_DIR}/src/lib/swap.cpp
    locks.cpp)
set_target_properties(apple_lock_kinds PROPERTIES
    OUTPUT_NAME apple-locks
    EXPORT_NAME locks
    POSITION_INDEPENDENT_CODE ON
    INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF
    INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO OFF
    # The same sources as apple_pair's and apple_locks', built again with
    # other flags: the lint reads each file once, as the programs build it.
    EXPORT_COMPILE_COMMANDS OFF)
target_compile_features(apple_lock_kinds PUBLIC cxx_std_20)
target_compile_definitions(apple_lock_kinds PUBLIC ${apple_kind_definitions})
target_include_directories(apple_lock_kinds PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${apple_include_dir}>)
target_link_libraries(apple_lock_kinds PUBLIC Threads::Threads
    PRIVATE $<BUILD_INTERFACE:apple_debian_flags> $<BUILD_INTERFACE:apple_warnings>)
# oneTBB comes with a CMake package of its own; Concurrency Kit's headers and
# liburcu's libraries are found again by the installed package, where the
# user's machine has them.
if(apple_have_tbb)
    target_link_libraries(apple_lock_kinds PUBLIC TBB::tbb)
endif()
if(apple_have_ck)
    target_include_directories(apple_lock_kinds SYSTEM PUBLIC $<BUILD_INTERFACE:${CK_INCLUDE_DIR}>)
endif()
if(apple_have_urcu)
    target_include_directories(apple_lock_kinds SYSTEM PUBLIC $<BUILD_INTERFACE:${URCU_INCLUDE_DIR}>)
    target_link_libraries(apple_lock_kinds PUBLIC $<BUILD_INTERFACE:${URCU_MB_LIBRARY};${URCU_COMMON_LIBRARY}>)
endif()

# What a kind and its concept include, and nothing of the programs that
# measure them (locks.hpp, write_plan.hpp, median.hpp).
set(apple_kind_headers
    atomic_kinds.hpp biased.hpp biased_guard.hpp ck_guards.hpp clock.hpp copy_ledger.hpp guard_calls.hpp kind.hpp kinds.hpp marks.hpp
    pthread_guards.hpp rcu_kind.hpp record.hpp seq_pair.hpp shared_copy_kind.hpp std_guards.hpp std_policy.hpp
    tbb_guard.hpp)
install(FILES ${apple_kind_headers} DESTINATION ${apple_include_dir}/locks COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/common/read_steps.hpp ${PROJECT_SOURCE_DIR}/common/units.hpp
    DESTINATION ${apple_include_dir}/common COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/src/lib/report.hpp ${PROJECT_SOURCE_DIR}/src/lib/swap.hpp
    ${PROJECT_SOURCE_DIR}/src/lib/wrappedsum.hpp DESTINATION ${apple_include_dir}/src/lib COMPONENT dev)
install(TARGETS apple_lock_kinds EXPORT apple_targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# A stripped install leaves out the debugging information and the
# compiler's notes, as Debian strips a static library.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
        --enable-deterministic-archives
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:apple_lock_kinds>\"
        COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT dev)
install(EXPORT apple_targets NAMESPACE apple:: FILE apple-targets.cmake DESTINATION ${apple_config_dir}
    COMPONENT dev)

# The preload library, beside the programs (the runtime package's), named by
# both files below.
set(apple_rwkind_file ${CMAKE_INSTALL_LIBDIR}/apple/librwkind.so)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/apple-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/apple-config.cmake
    INSTALL_DESTINATION ${apple_config_dir}
    PATH_VARS apple_rwkind_file)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/apple-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/apple-config.cmake ${CMAKE_CURRENT_BINARY_DIR}/apple-config-version.cmake
    DESTINATION ${apple_config_dir} COMPONENT dev)

# The pkg-config file finds its prefix from where it lies, as the CMake
# package does, so that a staged or moved install still works.
file(RELATIVE_PATH apple_pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" apple_pc_prefix "${apple_pc_prefix}")
# The libraries by name, not by their own pkg-config files: Debian's 32-bit
# oneTBB calls its file tbb32, and Concurrency Kit's adds -D__x86_64__,
# wrong for a 32-bit build. Their headers' folders only where the compiler
# would not look by itself.
set(apple_dev_depends "")
set(apple_pc_flags "")
set(apple_pc_libraries "")
if(apple_have_tbb)
    list(APPEND apple_dev_depends libtbb-dev)
    get_target_property(apple_tbb_include_dirs TBB::tbb INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND apple_pc_flags ${apple_tbb_include_dirs})
    list(APPEND apple_pc_libraries -ltbb)
endif()
if(apple_have_ck)
    list(APPEND apple_dev_depends libck-dev)
    list(APPEND apple_pc_flags ${CK_INCLUDE_DIR})
endif()
if(apple_have_urcu)
    list(APPEND apple_dev_depends liburcu-dev)
    list(APPEND apple_pc_flags ${URCU_INCLUDE_DIR})
    list(APPEND apple_pc_libraries -lurcu-mb -lurcu-common)
endif()
# The -dev package needs the Debian packages of the same libraries.
set_property(GLOBAL PROPERTY apple_dev_depends ${apple_dev_depends})
list(REMOVE_DUPLICATES apple_pc_flags)
list(REMOVE_ITEM apple_pc_flags ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
list(TRANSFORM apple_pc_flags PREPEND -I)
list(TRANSFORM apple_kind_definitions PREPEND -D OUTPUT_VARIABLE apple_pc_definitions)
list(PREPEND apple_pc_flags ${apple_pc_definitions})
list(JOIN apple_pc_flags " " apple_pc_flags)
list(JOIN apple_pc_libraries " " apple_pc_libraries)
configure_file(${PROJECT_SOURCE_DIR}/cmake/apple-locks.pc.in ${CMAKE_CURRENT_BINARY_DIR}/apple-locks.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/apple-locks.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
