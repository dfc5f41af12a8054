# Installs the build into a scratch prefix that holds a file of the user's,
# builds doc/example against it with find_package and seqlock_sum.cpp with
# pkg-config, runs both, then uninstalls and checks that only the user's
# file is left. The build folder's own records are left as they were: the
# install manifest, which the test's install rewrites, is put back, and the
# uninstall takes the test's record away.
#   cmake -DBUILD=<build> -DSOURCE=<project> -DWORK=<scratch> -DCXX=<compiler>
#         -DGENERATOR=<generator> -DDEFINITIONS=<the build's APPLE_HAVE_*, :-separated>
#         [-DPKG_CONFIG=<pkg-config>] [-DCXXFLAGS=<the build's flags>] [-DTOOLCHAIN=<file>]
#         -P check_example.cmake
# The example is built as the build was, with its toolchain file (-m32 for
# the i386 preset) and its flags.
set(installs ${BUILD}/installs)
set(manifest ${BUILD}/install_manifest.txt)
set(had_installs FALSE)
if(EXISTS ${installs})
    set(had_installs TRUE)
endif()
set(installed FALSE)

# Puts the build's install manifest back as it was before the test's
# install rewrote it.
function(restore_manifest)
    if(EXISTS ${WORK}/manifest)
        file(COPY_FILE ${WORK}/manifest ${manifest})
    else()
        file(REMOVE ${manifest})
    endif()
endfunction()

# Takes the test's install away, with the build's own uninstall, and the
# folder of records if the test made it.
function(uninstall)
    restore_manifest()
    execute_process(COMMAND sh ${SOURCE}/cmake/uninstall.sh ${installs} RESULT_VARIABLE result
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(GLOB left ${installs}/*)
    if(NOT had_installs AND NOT left)
        file(REMOVE_RECURSE ${installs})
    endif()
    set(out "${out}${err}" PARENT_SCOPE)
    set(result ${result} PARENT_SCOPE)
endfunction()

# Fails, once the install is taken away: a failed run leaves no record in
# the build folder for the user's next uninstall to take.
function(fail text)
    if(installed)
        uninstall()
    endif()
    message(FATAL_ERROR "${text}")
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        fail("${ARGN}\nfailed (${result}):\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

# Every definition the build made the kinds with is among flags: a kind the
# build had and the user's build did not would vanish without a word.
string(REPLACE ":" ";" DEFINITIONS "${DEFINITIONS}")
if(NOT DEFINITIONS MATCHES "APPLE_HAVE_TBB=")
    message(FATAL_ERROR "the build's definitions were not given: ${DEFINITIONS}")
endif()
function(expect_definitions what flags)
    foreach(definition IN LISTS DEFINITIONS)
        string(FIND "${flags}" "-D${definition}" at)
        if(at EQUAL -1)
            fail("${what} lacks -D${definition}:\n${flags}")
        endif()
    endforeach()
endfunction()

function(expect_output want)
    run(${ARGN})
    if(NOT out STREQUAL want)
        fail("${ARGN}\nprinted:\n${out}instead of:\n${want}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
file(MAKE_DIRECTORY ${prefix})
file(WRITE ${prefix}/notes "mine\n")
if(EXISTS ${manifest})
    file(COPY_FILE ${manifest} ${WORK}/manifest)
endif()

set(installed TRUE)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
restore_manifest()
# Under lib/ or the multiarch lib/<triplet>/, as the build's prefix gave it.
file(GLOB_RECURSE config ${prefix}/*apple-config.cmake)
file(GLOB_RECURSE pc ${prefix}/*apple-locks.pc)
file(GLOB_RECURSE rwkind ${prefix}/*librwkind.so)
foreach(found config pc rwkind)
    list(LENGTH ${found} count)
    if(NOT count EQUAL 1)
        fail("not one ${found} file installed: ${${found}}")
    endif()
endforeach()
if(NOT rwkind MATCHES "/lib/([^/]+/)?apple/librwkind\\.so$")
    fail("the preload library is not in a folder of the package's own: ${rwkind}")
endif()
foreach(header locks/kinds.hpp locks/kind.hpp common/read_steps.hpp src/lib/report.hpp)
    if(NOT EXISTS ${prefix}/include/apple/${header})
        fail("${header} is not installed")
    endif()
endforeach()
# The programs' own measuring stays theirs.
foreach(header locks/locks.hpp locks/write_plan.hpp common/median.hpp)
    if(EXISTS ${prefix}/include/apple/${header})
        fail("${header}, crossover's own, is installed")
    endif()
endforeach()

# find_package, from this prefix and no other.
set(example ${WORK}/example)
set(toolchain "")
if(TOOLCHAIN)
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/doc/example -B ${example} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} ${toolchain}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
string(FIND "${out}" "apple's preload library: ${rwkind}\n" at)
if(at EQUAL -1)
    fail("the CMake package does not name ${rwkind}:\n${out}")
endif()
get_filename_component(config_dir ${config} DIRECTORY)
file(STRINGS ${example}/CMakeCache.txt found REGEX "^apple_DIR:")
if(NOT found STREQUAL "apple_DIR:PATH=${config_dir}")
    fail("find_package found another copy: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${example})
file(READ ${example}/compile_commands.json commands)
expect_definitions("the example's compile command" "${commands}")
expect_output("writer-first: 4 readers beside 10000 transfers: 0 totals off\nchecking = 99, savings = 1\n"
    ${example}/accounts)
# Its own tests, the second under the preload library as apple::rwkind names it.
run(${CMAKE_CTEST_COMMAND} --test-dir ${example} --show-only=json-v1)
string(FIND "${out}" "\"LD_PRELOAD=${rwkind}\"" at)
if(at EQUAL -1)
    fail("the example's test does not preload ${rwkind}:\n${out}")
endif()
run(${CMAKE_CTEST_COMMAND} --test-dir ${example} --output-on-failure)
string(FIND "${out}" "100% tests passed, 0 tests failed out of 2" at)
if(at EQUAL -1)
    fail("the example's own tests did not both pass:\n${out}")
endif()

# pkg-config, from this prefix and no other.
if(NOT PKG_CONFIG)
    message(STATUS "pkg-config not found: apt-get install pkg-config")
else()
    get_filename_component(pc_dir ${pc} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    run(${PKG_CONFIG} --variable=rwkind apple-locks)
    string(STRIP "${out}" named)
    file(REAL_PATH ${named} named)
    if(NOT named STREQUAL rwkind)
        fail("the pkg-config file names ${named}, not ${rwkind}")
    endif()
    run(${PKG_CONFIG} --cflags --libs apple-locks)
    expect_definitions("pkg-config's flags" "${out}")
    separate_arguments(flags UNIX_COMMAND "${CXXFLAGS} ${out}")
    run(${CXX} -std=c++20 ${SOURCE}/doc/example/seqlock_sum.cpp -o ${WORK}/seqlock_sum ${flags})
    expect_output("seqlock: sum = 102, x = 90, y = 12\n" ${WORK}/seqlock_sum)
endif()

uninstall()
set(installed FALSE)
if(NOT result EQUAL 0)
    fail("the uninstall failed:\n${out}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${prefix} ${prefix}/*)
if(NOT left STREQUAL "notes")
    fail("the uninstall left in the prefix: ${left}")
endif()
if(NOT PKG_CONFIG)
    fail("pkg-config not found: the pkg-config file is not checked")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "the installed kinds built and ran through find_package and pkg-config, and the uninstall left the prefix clean")
